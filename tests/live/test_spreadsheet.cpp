// The CSV log as a spreadsheet reads it: a log written by the live view and one written by
// `tqm5516-cli poll --csv`, converted by Gnumeric's ssconvert into its own file format, hold
// dates in the time column and numbers in the value columns.
#include "app/liveview.h"
#include "serial/ccomm.h"
#include "tests/support/windowfixture.h"
#include "ui_liveview.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QtTest>

using namespace testsupport;

namespace
{

// Upper bound in milliseconds for each single wait: gzip, the live view's rows, the command-line
// run and ssconvert. A slow step ends in a failure rather than a hang.
constexpr int kWaitMs = 30000;
// Value rows wanted in a log, the header not counted. The command line is told to poll exactly
// this often, while the live view may have written more by the time it is stopped.
constexpr int kRows = 3;
// The time, its offset, eight temperatures (and eight resistances), the status.
constexpr int kFirstTemperature = 2;
// 2 + 8 = 10. In a log without resistances this column holds the status instead.
constexpr int kFirstResistance = kFirstTemperature + reg::kChannelCount;

// Gnumeric's value types in its file format.
constexpr int kFloatValue = 40;
constexpr int kStringValue = 60;

// A default cell has value type 0, neither of the two types above, so looking up a cell the sheet
// lacks fails the type comparison instead of passing unnoticed.
struct SheetCell {
    int valueType = 0;
    QString format; // the cell's own number format, empty for the column's general one
    QString value;
};

using Sheet = QMap<QPair<int, int>, SheetCell>; // row, column

// The header and value rows of the log. A file that cannot be opened gives an empty list, so the
// caller can ask again and again before the log exists. The line end after the last row adds no
// row of its own.
QStringList csvRows(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// The .gnumeric file is gzip-compressed XML.
QByteArray gunzip(const QString &path, QString *error)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
    // The wait also returns false when gzip could not be started, so that case is reported here
    // too.
    if (!gzip.waitForFinished(kWaitMs) || gzip.exitCode() != 0) {
        *error = QStringLiteral("gzip -dc %1: %2").arg(path, gzip.readAllStandardError());
        return {};
    }
    return gzip.readAllStandardOutput();
}

Sheet readSheet(const QByteArray &xmlText, QString *error)
{
    Sheet sheet;
    QXmlStreamReader xml(xmlText);
    while (!xml.atEnd()) {
        xml.readNext();
        // name() leaves out the namespace prefix, so the elements match whichever prefix the file
        // uses.
        if (!xml.isStartElement() || xml.name() != u"Cell")
            continue;
        // The attributes have to be taken before readElementText(), which moves the reader on to
        // the end of the element.
        const QXmlStreamAttributes a = xml.attributes();
        SheetCell cell;
        cell.valueType = a.value(QStringLiteral("ValueType")).toInt();
        cell.format = a.value(QStringLiteral("ValueFormat")).toString();
        const int row = a.value(QStringLiteral("Row")).toInt();
        const int column = a.value(QStringLiteral("Col")).toInt();
        cell.value = xml.readElementText();
        sheet.insert({row, column}, cell);
    }
    // Malformed XML also ends the loop, with the cells read so far in the sheet; the caller must
    // look at the error before using them.
    if (xml.hasError())
        *error = xml.errorString();
    return sheet;
}

// A spreadsheet's date: days since 1899-12-30, the time of day as the fraction.
QString dateText(double days)
{
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc());
    // A day has 86400000 ms, so 2.25 becomes 194400000 ms, which is 1900-01-01 06:00:00.000. The
    // fraction is a rounded double: without rounding to the nearest millisecond, the text could
    // come out one millisecond early.
    return epoch.addMSecs(qRound64(days * 86400000.0))
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, so the two ways of writing a log share
// no folder, recorded messages or simulator. The write functions start the module and leave it in
// m_module for cleanup() to end.
class TestSpreadsheet : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void logOpensAsDatesAndNumbers_data();
    void logOpensAsDatesAndNumbers();

private:
    // The log of kRows cycles or more, written as a user does; false when it could not be.
    bool writeByLiveView(const QString &path);
    bool writeByCommandLine(const QString &path);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MessageRecorder> m_messages;
    std::unique_ptr<sim::ModuleSimulator> m_module;
};

void TestSpreadsheet::init()
{
    clearSettings();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_messages = std::make_unique<MessageRecorder>();
}

void TestSpreadsheet::cleanup()
{
    // The module goes first, while the folder it was started with still exists.
    m_module.reset();
    m_messages.reset();
    m_dir.reset();
}

bool TestSpreadsheet::writeByLiveView(const QString &path)
{
    const sim::ModuleSimulator::Options options;
    m_module = startModule(*m_dir, QStringLiteral("COM1"), options);
    const std::unique_ptr<frmMain> window = openWindowOn(*m_module, options);
    if (!window->oComm()->PortOpen())
        return false;
    // The action is found by its visible text. If no text matches, nothing opens and the search
    // for the view below returns false.
    for (QAction *a : window->toolsMenu()->actions())
        if (a->text() == QStringLiteral("实时监测(&L)…"))
            a->trigger();
    auto *view = window->findChild<LiveView *>();
    if (!view)
        return false;
    view->ui()->periodList->setCurrentIndex(0); // 0.5 s
    view->ui()->resistanceBox->setChecked(true);
    if (!view->startLog(path))
        return false;
    view->start();
    // The wait runs the event loop, so polling goes on between readings of the file. More than
    // kRows lines means the header and at least three rows.
    const bool enough = QTest::qWaitFor([&] { return csvRows(path).size() > kRows; }, kWaitMs);
    view->stop();
    view->stopLog();
    return enough;
}

bool TestSpreadsheet::writeByCommandLine(const QString &path)
{
    m_module = startModule(*m_dir, QStringLiteral("COM1"), {});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program gets its home and configuration folders inside the temporary one, which keeps
    // the user's own settings out of the run.
    env.insert(QStringLiteral("HOME"), m_dir->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    QProcess cli;
    cli.setProcessEnvironment(env);
    QEventLoop loop;
    QObject::connect(&cli, &QProcess::finished, &loop, &QEventLoop::quit);
    // A program that fails to start emits errorOccurred but not finished; without this connection
    // the loop would run until the timer.
    QObject::connect(&cli, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    // The module answers in this process: its events run while the program polls.
    cli.start(QStringLiteral(TQM_CLI_EXECUTABLE),
              {QStringLiteral("--port"), m_module->slavePath(), QStringLiteral("poll"),
               QStringLiteral("--period"), QStringLiteral("0.2"), QStringLiteral("--count"),
               QString::number(kRows), QStringLiteral("--csv"), path});
    loop.exec();
    // Still running here means the timer ended the loop. The process is killed and waited for, so
    // that it is gone before its QProcess is destroyed.
    if (cli.state() != QProcess::NotRunning) {
        cli.kill();
        cli.waitForFinished();
        return false;
    }
    if (cli.exitCode() != 0)
        qWarning().noquote() << cli.readAllStandardError();
    return cli.exitCode() == 0;
}

void TestSpreadsheet::logOpensAsDatesAndNumbers_data()
{
    QTest::addColumn<bool>("liveView");
    QTest::addColumn<bool>("resistances");
    QTest::newRow("live view, with resistances") << true << true;
    QTest::newRow("tqm5516-cli poll --csv") << false << false;
}

void TestSpreadsheet::logOpensAsDatesAndNumbers()
{
    QFETCH(bool, liveView);
    QFETCH(bool, resistances);
    const QString ssconvert = QStandardPaths::findExecutable(QStringLiteral("ssconvert"));
    if (ssconvert.isEmpty())
        QFAIL("ssconvert not found: install gnumeric (scripts/packages.txt)");

    const QString log = m_dir->filePath(QStringLiteral("live.csv"));
    QVERIFY(liveView ? writeByLiveView(log) : writeByCommandLine(log));
    const QStringList rows = csvRows(log);
    QVERIFY2(rows.size() > kRows, qPrintable(rows.join(u'\n')));

    // ssconvert is given no export type, so it picks the format from the suffix of this name.
    const QString converted = m_dir->filePath(QStringLiteral("live.gnumeric"));
    QProcess convert;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir->path());
    convert.setProcessEnvironment(env);
    convert.start(ssconvert, {log, converted});
    QVERIFY(convert.waitForFinished(kWaitMs));
    QVERIFY2(convert.exitCode() == 0, convert.readAllStandardError().constData());
    QString error;
    const QByteArray xml = gunzip(converted, &error);
    QVERIFY2(!xml.isEmpty(), qPrintable(error));
    const Sheet sheet = readSheet(xml, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QStringList header = rows.first().split(u',');
    // With resistances 10 + 8 + 1 = 19 columns, without them 10 + 0 + 1 = 11.
    QCOMPARE(header.size(), kFirstResistance + (resistances ? reg::kChannelCount : 0) + 1);
    for (int column = 0; column < header.size(); ++column) {
        const SheetCell cell = sheet.value({0, column});
        QCOMPARE(cell.valueType, kStringValue);
        QCOMPARE(cell.value, header[column]);
    }
    for (int row = 1; row < rows.size(); ++row) {
        const QStringList cells = rows[row].split(u',');
        QCOMPARE(cells.size(), header.size());
        // The time: a date with its time of day to the millisecond, shown as a date.
        const SheetCell time = sheet.value({row, 0});
        QCOMPARE(time.valueType, kFloatValue);
        // The number alone would not show as a date; the cell must carry a date format too.
        QVERIFY2(time.format.startsWith(QLatin1String("yyyy-mm-dd")), qPrintable(time.format));
        QCOMPARE(dateText(time.value.toDouble()), cells[0]);
        // The values: numbers; a missing one an empty cell.
        for (int column = kFirstTemperature; column < header.size() - 1; ++column) {
            const QString where = QStringLiteral("row %1, %2").arg(row).arg(header[column]);
            if (cells[column].isEmpty()) {
                // contains() is asked because value() would return a default cell for a missing
                // one, hiding the difference.
                QVERIFY2(!sheet.contains({row, column}), qPrintable(where));
                continue;
            }
            const SheetCell value = sheet.value({row, column});
            QVERIFY2(value.valueType == kFloatValue, qPrintable(where));
            // A reading taken for a date or a time would also be stored as a float, but with a
            // format of its own.
            QVERIFY2(value.format.isEmpty(), qPrintable(where + u' ' + value.format));
            // Compared as numbers, since the two files may write the same value differently, such
            // as 25.0 and 25.
            QCOMPARE(value.value.toDouble(), cells[column].toDouble());
        }
        // The simulator's fixed readings open CH8.
        QCOMPARE(cells[kFirstTemperature + 7], QString());
        // The status is the last column, 18 or 10. The cast is needed because size() is wider than
        // the int of the key, and braces do not allow narrowing.
        const SheetCell status = sheet.value({row, int(header.size()) - 1});
        QCOMPARE(status.valueType, kStringValue);
        QCOMPARE(status.value, QStringLiteral("open:CH8"));
    }
    QVERIFY(m_messages->texts().isEmpty());
}

TQM_WINDOW_TEST_MAIN(TestSpreadsheet)
#include "test_spreadsheet.moc"
