// 实时监测 → 发布到 MQTT…: the live view's cycles reach a broker of the test's own, through the
// same publisher as poll --mqtt, from the dialog's choice; a bad address is told in the dialog;
// 停止发布 says "false" on the station's online flag. Without libmosquitto the live view goes on
// and tells why in its status line.

#include "app/frmmain.h"
#include "app/liveview.h"
#include "app/mqttdialog.h"
#include "serial/ccomm.h"
#include "tests/publish/brokerfixture.h"
#include "tests/publish/hiddenlibrary.h"
#include "tests/support/windowfixture.h"
#include "ui_liveview.h"
#include "ui_mqttdialog.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace testsupport;

namespace
{
constexpr int kWaitMs = 60000;
const QString kPrefix = QStringLiteral("plant/bench");
// Set for this test's own run in the namespace where the library is hidden.
constexpr char kHiddenMark[] = "TQM_TEST_LIBRARY_HIDDEN";

// Fills the dialog that the click opens and presses OK (or leaves it open for `check`).
void answerDialog(const QString &url, const std::function<void(MqttDialog *)> &check = {})
{
    QTimer::singleShot(0, [url, check] {
        auto *dialog = qobject_cast<MqttDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->ui()->urlEdit->setText(url);
        dialog->ui()->buttons->button(QDialogButtonBox::Ok)->click();
        if (check)
            check(dialog);
    });
}
// The window on a module at station 5 of COM1, its port open and its live view shown at the
// shortest period; no view when any step failed.
struct Opened {
    std::unique_ptr<sim::ModuleSimulator> module;
    std::unique_ptr<frmMain> window;
    LiveView *view = nullptr;
};

Opened openLiveView(const QTemporaryDir &dir)
{
    Opened opened;
    sim::ModuleSimulator::Options options;
    options.address = 5;
    opened.module = startModule(dir, QStringLiteral("COM1"), options);
    opened.window = openWindowOn(*opened.module, options);
    if (!opened.window->oComm()->PortOpen())
        return opened;
    for (QAction *a : opened.window->toolsMenu()->actions())
        if (a->text() == QStringLiteral("实时监测(&L)…"))
            a->trigger();
    opened.view = opened.window->findChild<LiveView *>();
    if (opened.view)
        opened.view->ui()->periodList->setCurrentIndex(0);
    return opened;
}

} // namespace

class TestPublishLiveView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void liveViewPublishesItsStation();
    void liveViewGoesOnWithoutTheLibrary();
};

void TestPublishLiveView::initTestCase()
{
    if (!testbroker::available())
        QSKIP("mosquitto and mosquitto-clients are not installed (scripts/setup installs them)");
}

void TestPublishLiveView::liveViewPublishesItsStation()
{
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    testbroker::Broker broker(dir.path());
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    testbroker::Subscriber sub(broker, QStringLiteral("historian"), kPrefix + QStringLiteral("/#"));
    QVERIFY2(sub.start(&error), qPrintable(error));

    const Opened opened = openLiveView(dir);
    QVERIFY(opened.view);
    LiveView *view = opened.view;

    // An address without a prefix: told in the dialog, which stays open.
    bool refused = false;
    answerDialog(QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), [&](MqttDialog *d) {
        refused = d->isVisible() && !d->ui()->errorLine->text().isEmpty();
        d->reject();
    });
    view->ui()->publishButton->click();
    QVERIFY(refused);

    const QString url = QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(broker.port()).arg(kPrefix);
    answerDialog(url);
    view->ui()->publishButton->click();
    QCOMPARE(view->ui()->publishButton->text(), QStringLiteral("停止发布"));
    view->start();
    QTRY_VERIFY_WITH_TIMEOUT(testbroker::sequenceOf(sub.messages(), kPrefix, 5).size() >= 3,
                             kWaitMs);
    QCOMPARE(testbroker::sequenceOf(sub.messages(), kPrefix, 5).mid(0, 3),
             (QList<qint64>{1, 2, 3}));
    // The window's status line tells the publishing's last event.
    QTRY_VERIFY2_WITH_TIMEOUT(view->ui()->statusLine->text().contains(QStringLiteral("MQTT: ")),
                              qPrintable(view->ui()->statusLine->text()), kWaitMs);
    view->ui()->publishButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        testbroker::lastOn(sub.messages(), kPrefix + QStringLiteral("/5/online")),
        std::optional<QByteArray>("false"), kWaitMs);
    QCOMPARE(view->ui()->publishButton->text(), QStringLiteral("发布到 MQTT…"));
    view->stop();
}

// The window cannot hide a library from itself: this test runs again, alone, in a process of its
// own where libmosquitto.so.1 is an empty file (which that process also shows it starts without).
void TestPublishLiveView::liveViewGoesOnWithoutTheLibrary()
{
    if (!qEnvironmentVariableIsSet(kHiddenMark)) {
        const QString why = hiddenlibrary::whyNot();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        QTemporaryDir dir;
        const QString empty = dir.filePath(QStringLiteral("empty"));
        QFile f(empty);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QStringList command =
            hiddenlibrary::command(empty, QCoreApplication::applicationFilePath(),
                                   {QStringLiteral("liveViewGoesOnWithoutTheLibrary")});
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kHiddenMark), QStringLiteral("1"));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(command.first(), command.mid(1));
        QVERIFY(run.waitForFinished(kWaitMs * 2));
        const QByteArray out = run.readAll();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, out.constData());
        QVERIFY2(out.contains("PASS   : TestPublishLiveView::liveViewGoesOnWithoutTheLibrary()"),
                 out.constData());
        return;
    }

    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    const Opened opened = openLiveView(dir);
    QVERIFY(opened.view);
    LiveView *view = opened.view;
    // No broker is needed: without the library none is tried.
    answerDialog(QStringLiteral("mqtt://127.0.0.1:1/%1").arg(kPrefix));
    view->ui()->publishButton->click();
    QCOMPARE(view->ui()->publishButton->text(), QStringLiteral("停止发布"));
    const QString log = dir.filePath(QStringLiteral("live.csv"));
    QVERIFY(view->startLog(log));
    view->start();
    QTRY_VERIFY2_WITH_TIMEOUT(
        view->ui()->statusLine->text().contains(QLatin1String(hiddenlibrary::kLibrary)),
        qPrintable(view->ui()->statusLine->text()), kWaitMs);
    // The system's reason for the file that is there.
    QVERIFY2(view->ui()->statusLine->text().contains(QStringLiteral("file too short")),
             qPrintable(view->ui()->statusLine->text()));
    // The cycles go on, to the log and to the queue on disk, and the message stays.
    const auto rows = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
    };
    const qsizetype told = rows();
    QTRY_VERIFY_WITH_TIMEOUT(rows() >= told + 3, kWaitMs);
    QVERIFY(view->polling());
    QVERIFY(view->ui()->statusLine->text().contains(QLatin1String(hiddenlibrary::kLibrary)));
    QDirIterator segments(dir.filePath(QStringLiteral("data")), {QStringLiteral("*.seg")},
                          QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(segments.hasNext());
    view->stop();
    view->stopLog();
    view->ui()->publishButton->click();
    QCOMPARE(view->ui()->publishButton->text(), QStringLiteral("发布到 MQTT…"));
}

TQM_WINDOW_TEST_MAIN(TestPublishLiveView)
#include "test_publish_liveview.moc"
