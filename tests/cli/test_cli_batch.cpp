// `tqm5516-cli apply FILE --stations LIST` as a user or a script runs it: the real program
// against simulated modules on one pseudo-terminal (in-process, so that a test sees each
// module's registers and frames); its exit codes, its usage errors and its record.
#include "device/profile.h"
#include "device/profilefile.h"
#include "device/registers.h"
#include "i18n/language.h"
#include "sim/module_simulator.h"
#include "tests/support/pdfread.h"
#include "tests/support/programrun.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;
using sim::ModuleSimulator;

namespace
{

// Limit in milliseconds for one program run. A silent station alone costs two waits of 5 s, and
// one row of exitCodes has three such stations, about 30 s, so three minutes leaves room for a
// loaded machine.
constexpr int kRunLimitMs = 180000;

using Run = testsupport::ProgramRun;

// Builds a profile whose numeric settings differ from channel to channel, so that a value written
// to the wrong channel shows up in a register check. CH1 gets K 40000, B 65000 and offset -320;
// CH8 gets K 40049, B 64923 and offset 317.
device::Profile sampleProfile()
{
    device::Profile p;
    p.module.station = 17; // a batch never writes it
    p.module.baudCode = 6;
    p.module.stopCode = 2;
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        device::ChannelSettings &c = p.channels[ch];
        // Starts three entries into the sensor table and wraps with the modulo, so the index stays
        // valid even if the table has fewer than eleven entries.
        c.typeCode = reg::kSensorTypes[(ch + 3) % reg::kSensorTypes.size()].code;
        c.enable = true;
        // K and B both stay above 32767 for all eight channels, so treating them as signed 16-bit
        // numbers on the way to the module would change them.
        c.k = static_cast<std::uint16_t>(40000 + 7 * ch);
        c.b = static_cast<std::uint16_t>(65000 - 11 * ch);
        c.offset = static_cast<std::int16_t>(-320 + 91 * ch);
    }
    return p;
}

// Counts the Modbus write requests that one simulated station received. Reads are left out,
// because a run may query a station without changing it.
int writeRequests(const ModuleSimulator &module)
{
    int writes = 0;
    for (const QByteArray &frame : module.receivedFrames())
        writes += frame.at(1) == 0x06 || frame.at(1) == 0x10 ? 1 : 0;
    return writes;
}

} // namespace

// Each test starts its simulated stations with startModules(), runs the program through cli(), and
// compares exit code, output and station registers. init() gives every row a new home folder
// holding cabinet.json, and cleanup() drops it together with the stations, so no register or frame
// carries over. cli() takes the port path from m_module, so startModules() has to come first;
// programLinksNoQtGui() is the exception, as it only inspects the executable.
class TestCliBatch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void threeStationsOneRefusingOneSilent();
    void exitCodes_data();
    void exitCodes();
    void stopOnError();
    void usageErrorsSendNothing_data();
    void usageErrorsSendNothing();
    void batchRecordReadBackFromItsPdf();
    void tagsFileErrorsSendNothing();
    void jsonLinePerStation();
    void withoutTheRecordModule_data();
    void withoutTheRecordModule();
    void programLinksNoQtGui();

private:
    void startModules(const QList<int> &addresses);
    Run cli(const QStringList &arguments,
            const QString &program = QStringLiteral(TQM_CLI_EXECUTABLE));
    QString profilePath() const { return m_home->filePath(QStringLiteral("cabinet.json")); }
    // The address must be one of those given to startModules(), since the looked-up pointer is
    // dereferenced here.
    ModuleSimulator &station(int address) { return *m_module->station(address); }
    int allWrites();

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<ModuleSimulator> m_module;
};

void TestCliBatch::initTestCase()
{
    i18n::install(i18n::Language::Chinese);
}

void TestCliBatch::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    // The QFile closes when init() returns, which flushes the JSON to disk before a test starts
    // the program that reads it.
    QFile f(profilePath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(device::profileToJson(sampleProfile(), QDateTime::currentDateTime()));
}

void TestCliBatch::cleanup()
{
    // The stations go first, then the folder that the program used as its home.
    m_module.reset();
    m_home.reset();
}

// Starts one simulator that answers for all the given addresses on one line. The list must not be
// empty, because its first entry also becomes the simulator's main address.
void TestCliBatch::startModules(const QList<int> &addresses)
{
    ModuleSimulator::Options options;
    options.measurementInterval = 0ms;
    options.address = addresses.first();
    options.addresses = addresses;
    m_module = std::make_unique<ModuleSimulator>(options);
    QVERIFY2(m_module->start(), qPrintable(m_module->errorString()));
}

// Sums the write requests over every station on the line, so a test can show that none of them was
// written, whichever address a wrong request went to.
int TestCliBatch::allWrites()
{
    int writes = 0;
    for (ModuleSimulator *s : m_module->stations())
        writes += writeRequests(*s);
    return writes;
}

// Puts the port and the reply margin in front of the test's own arguments, so those may begin with
// a global option such as --json or with the command. The program parameter lets
// withoutTheRecordModule() run a copy from another folder.
Run TestCliBatch::cli(const QStringList &arguments, const QString &program)
{
    // A silent station waits out its reply margin twice: 5 s each, far above a loaded reply.
    return testsupport::runProgram(program,
                                   QStringList{QStringLiteral("--port"), m_module->slavePath(),
                                               QStringLiteral("--timeout-margin"),
                                               QStringLiteral("5000")} +
                                       arguments,
                                   testsupport::ownHomeEnvironment(m_home->path()), kRunLimitMs);
}

// Shows that one batch carries on past a failing station: station 1 succeeds, station 2 refuses a
// register and station 3 stays mute, yet each gets its own line and is counted in the closing
// tally.
void TestCliBatch::threeStationsOneRefusingOneSilent()
{
    startModules({1, 2, 3});
    // Offset registers follow one another by channel from kOffsetBase, so base + 2 is CH3, the
    // channel named in the expected refusal.
    station(2).setRefusedWrite(std::uint16_t(reg::kOffsetBase + 2));
    station(3).setMuted(true);
    const Run run = cli({QStringLiteral("apply"), profilePath(), QStringLiteral("--stations"),
                         QStringLiteral("1-3")});
    QVERIFY2(run.finished, qPrintable(run.err));
    // A mixed result ends with 1, although one station was written in full.
    QCOMPARE(run.exitCode, 1);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.first(), QStringLiteral("写入 3 个站 (1-3), 不写通信参数"));
    // The 40 items are five settings (sensor type, enable, K, B, offset) for each of eight
    // channels.
    QCOMPARE(lines.at(1), QStringLiteral("站 1: 已写入并校验 (40 项)"));
    QVERIFY2(lines.at(2).startsWith(QStringLiteral("站 2: 模块拒绝: 模块拒绝了CH3 偏移值")),
             qPrintable(lines.at(2)));
    QVERIFY2(lines.at(3).startsWith(QStringLiteral("站 3: 无应答")), qPrintable(lines.at(3)));
    QCOMPARE(lines.last(),
             QStringLiteral("3 个站: 1 个已写入并校验, 1 个未通过, 1 个无应答, 0 个未进行"));
    // The line settings went to none of them.
    for (int address : {1, 2, 3}) {
        // The profile holds station 17 and baud code 6; had either been sent, the station would no
        // longer show its own address and the default rate.
        QCOMPARE(station(address).reg(reg::kStationAddress), std::uint16_t(address));
        QCOMPARE(station(address).reg(reg::kBaudCode), std::uint16_t(reg::kDefaultBaudCode));
    }
    // CH8 has index 7, so its K is 40000 + 7 * 7 = 40049.
    QCOMPARE(station(1).reg(reg::kKBase + 7), std::uint16_t(40049));
}

// The exit code sums up the whole batch: 0 when every station is verified, 4 when none answers, 1
// when only some succeed.
void TestCliBatch::exitCodes_data()
{
    QTest::addColumn<QList<int>>("modules");
    QTest::addColumn<QList<int>>("silent");
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("every station verified") << QList<int>{4, 5} << QList<int>{} << "4,5" << 0;
    // The list 4-6 also names station 6, which is not simulated, so an absent station and a muted
    // one are both counted as not answering.
    QTest::newRow("none answered") << QList<int>{4, 5} << QList<int>{4, 5} << "4-6" << 4;
    QTest::newRow("some silent") << QList<int>{4, 5} << QList<int>{5} << "4,5" << 1;
}

void TestCliBatch::exitCodes()
{
    QFETCH(QList<int>, modules);
    QFETCH(QList<int>, silent);
    QFETCH(QString, list);
    QFETCH(int, exitCode);
    startModules(modules);
    for (int s : silent)
        station(s).setMuted(true);
    const Run run =
        cli({QStringLiteral("apply"), profilePath(), QStringLiteral("--stations"), list});
    QVERIFY2(run.finished, qPrintable(run.err));
    QCOMPARE(run.exitCode, exitCode);
}

// With --stop-on-error the refusal at station 2 ends the batch. Station 3 is reported as not done
// and gets no write, while station 1, handled earlier, has already been written.
void TestCliBatch::stopOnError()
{
    startModules({1, 2, 3});
    // kKBase is the K register of CH1, so station 2 fails on a setting of its first channel.
    station(2).setRefusedWrite(std::uint16_t(reg::kKBase));
    const Run run = cli({QStringLiteral("apply"), profilePath(), QStringLiteral("--stations"),
                         QStringLiteral("1-3"), QStringLiteral("--stop-on-error")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains(QStringLiteral("站 3: 未进行")), qPrintable(run.out));
    QCOMPARE(writeRequests(station(3)), 0);
    QVERIFY(writeRequests(station(1)) > 0);
}

void TestCliBatch::usageErrorsSendNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    // A placeholder, because Qt Test calls a _data function before init() runs for its rows:
    // m_home is still null here and profilePath() cannot be used. The test puts the real path in.
    const QString file = QStringLiteral("FILE");
    QTest::newRow("--station with --stations")
        << QStringList{"apply", file, "--stations", "1-3", "--station", "2"}
        << "--station 与 --stations 不能同时使用";
    QTest::newRow("line settings to several stations")
        << QStringList{"apply", file, "--stations", "1,2", "--with-line-settings"}
        << "--with-line-settings 不能与 --stations 同用";
    QTest::newRow("station 0 in the list")
        << QStringList{"apply", file, "--stations", "0-2"} << "--stations: 站地址列表中的站地址";
    QTest::newRow("a station twice") << QStringList{"apply", file, "--stations", "1-3,2"}
                                     << "--stations: 站地址列表中站2出现了两次";
    QTest::newRow("not a list") << QStringList{"apply", file, "--stations", "1;2"}
                                << "--stations: 站地址列表中的“1;2”";
    // --stop-on-error and --record have no meaning for a single station, so each is refused when
    // --stations is missing.
    QTest::newRow("--stop-on-error alone") << QStringList{"apply", file, "--stop-on-error"}
                                           << "--stop-on-error 只用于 apply --stations";
    QTest::newRow("--record alone")
        << QStringList{"apply", file, "--record", "r.pdf"} << "--record 只用于 apply --stations";
    QTest::newRow("--tags without a record")
        << QStringList{"apply", file, "--stations", "1", "--tags", "t.csv"}
        << "--tags 只用于 --record 的记录";
    QTest::newRow("--stations for another command")
        << QStringList{"read", "k", "--stations", "1-3"} << "--stations 只用于 apply, poll 命令";
}

void TestCliBatch::usageErrorsSendNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    startModules({1, 2, 3});
    // Replaces the text inside every argument, so no other argument in the rows may contain FILE
    // in capitals.
    arguments.replaceInStrings(QStringLiteral("FILE"), profilePath());
    const Run run = cli(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(error), qPrintable(run.err));
    // Runs the event loop for 100 ms, so that bytes still waiting in the pseudo-terminal reach the
    // in-process simulator before the test concludes that nothing was sent.
    QTest::qWait(100);
    QCOMPARE(allWrites(), 0);
    // Stricter than the count of writes: not even a read may go out on a usage error.
    QVERIFY(m_module->receivedFrames().isEmpty());
}

// Follows one batch into its PDF. The same three outcomes as in
// threeStationsOneRefusingOneSilent() must each appear on the page of their station, with tags and
// live readings, and a summary page must follow.
void TestCliBatch::batchRecordReadBackFromItsPdf()
{
    startModules({1, 2, 3});
    station(2).setRefusedWrite(std::uint16_t(reg::kOffsetBase + 2));
    station(3).setMuted(true);
    // Bit 0 is input IN1, so the record must show it as closed.
    station(1).setReg(reg::kDigitalInputs, 0b1001);
    const QString tags = m_home->filePath(QStringLiteral("tags.csv"));
    QFile t(tags);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write("station,channel,tag\n1,1,TT-101\n1,8,TT-108\n2,3,TT-203\n");
    // Closing flushes the tags to disk; the program, a separate process, could otherwise find the
    // file empty.
    t.close();
    const QString pdf = m_home->filePath(QStringLiteral("cabinet.pdf"));
    const Run run = cli({QStringLiteral("apply"), profilePath(), QStringLiteral("--stations"),
                         QStringLiteral("1-3"), QStringLiteral("--record"), pdf,
                         QStringLiteral("--tags"), tags});
    // Writing the record does not turn the result into a success: the refusing and the silent
    // station still make it 1.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains(QStringLiteral("记录已写入 ") + pdf), qPrintable(run.out));
    // A form feed separates the pages in the extracted text, so index 0 is station 1 and index 3
    // the page after the three stations. The size is checked before any page is indexed.
    const QStringList pages = testsupport::pdfText(pdf).split(QChar(u'\f'));
    QVERIFY2(pages.size() >= 4, qPrintable(QString::number(pages.size())));
    QVERIFY(pages[0].contains(QStringLiteral("TT-101")) &&
            pages[0].contains(QStringLiteral("TT-108")));
    QVERIFY(pages[0].contains(QStringLiteral("已写入并校验")));
    QVERIFY(pages[0].contains(QStringLiteral("开路"))); // the simulator's CH8
    QVERIFY(pages[0].contains(QStringLiteral("IN1 闭合")));
    QVERIFY(pages[1].contains(QStringLiteral("TT-203")) &&
            pages[1].contains(QStringLiteral("模块拒绝")));
    QVERIFY(pages[2].contains(QStringLiteral("无应答")));
    QVERIFY(pages[3].contains(QStringLiteral("cabinet.json")));
    // Looks for a UTC offset such as +08:00, without fixing the time zone of the machine.
    QVERIFY(pages[3].contains(QRegularExpression(QStringLiteral("[+-]\\d\\d:\\d\\d"))));
    QVERIFY(pages[3].contains(QStringLiteral("已写入并校验 1")));
}

// A bad tags file must stop the run before the line is used. Both faulty lines are reported in one
// run, so a user need not mend them one at a time.
void TestCliBatch::tagsFileErrorsSendNothing()
{
    startModules({1});
    const QString tags = m_home->filePath(QStringLiteral("tags.csv"));
    QFile t(tags);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write("1,1,TT-101\n1,9,TT-109\nx,2,A\n");
    t.close();
    const Run run =
        cli({QStringLiteral("apply"), profilePath(), QStringLiteral("--stations"),
             QStringLiteral("1"), QStringLiteral("--record"),
             m_home->filePath(QStringLiteral("r.csv")), QStringLiteral("--tags"), tags});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(tags + QStringLiteral(": 第2行：通道必须是1到8之间的整数")),
             qPrintable(run.err));
    QVERIFY(run.err.contains(tags + QStringLiteral(": 第3行：站地址必须是1到247之间的整数")));
    QTest::qWait(100);
    QVERIFY(m_module->receivedFrames().isEmpty());
    // The record file must not be left behind, even empty, when the run is refused.
    QVERIFY(!QFile::exists(m_home->filePath(QStringLiteral("r.csv"))));
    // A file that cannot be read is told with the system's reason.
    const Run missing = cli({QStringLiteral("apply"), profilePath(), QStringLiteral("--stations"),
                             QStringLiteral("1"), QStringLiteral("--record"),
                             m_home->filePath(QStringLiteral("r.csv")), QStringLiteral("--tags"),
                             m_home->filePath(QStringLiteral("none.csv"))});
    QCOMPARE(missing.exitCode, 2);
    QVERIFY(missing.err.contains(QStringLiteral("无法读取位号文件")));
}

// With --json each station gives one object on a line of its own, and a last line names the
// record. A script can therefore read the output line by line.
void TestCliBatch::jsonLinePerStation()
{
    startModules({1, 2});
    station(2).setMuted(true);
    const QString csv = m_home->filePath(QStringLiteral("cabinet.csv"));
    const Run run =
        cli({QStringLiteral("--json"), QStringLiteral("apply"), profilePath(),
             QStringLiteral("--stations"), QStringLiteral("1,2"), QStringLiteral("--record"), csv});
    QCOMPARE(run.exitCode, 1);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    // Two stations and the record line make three; the size is checked before the lines are
    // indexed.
    QCOMPARE(lines.size(), 3);
    const QJsonObject one = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    QCOMPARE(one.value(QStringLiteral("station")).toInt(), 1);
    QCOMPARE(one.value(QStringLiteral("outcome")).toString(), QStringLiteral("verified"));
    QCOMPARE(one.value(QStringLiteral("verified")).toInt(), 40);
    QCOMPARE(one.value(QStringLiteral("loop")).toArray().size(), 8);
    // Index 7 is CH8, which the simulator presents as an open sensor.
    QCOMPARE(one.value(QStringLiteral("loop")).toArray().at(7).toObject().value("state").toString(),
             QStringLiteral("open"));
    const QJsonObject two = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    QCOMPARE(two.value(QStringLiteral("outcome")).toString(), QStringLiteral("no-reply"));
    QCOMPARE(QJsonDocument::fromJson(lines[2].toUtf8()).object().value("record").toString(), csv);
    // The CSV record: a row per station.
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Keeps only rows that begin with station 1 or 2 and a comma, which drops headings and the
    // empty piece after the last CRLF.
    const QStringList rows = QString::fromUtf8(f.readAll())
                                 .split(QStringLiteral("\r\n"))
                                 .filter(QRegularExpression(QStringLiteral("^[12],")));
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows[1].startsWith(QStringLiteral("2,,无应答,0,")));
}

// The program copied alone to a folder of its own: a PDF record needs the record's module, whose
// absence (or a file of its name that is none) is told before the port is opened; the copy
// still does all that needs no module.
void TestCliBatch::withoutTheRecordModule_data()
{
    QTest::addColumn<QString>("beside"); // what lies there as the module: nothing, or this file
    QTest::addColumn<QString>("error");  // in the message; BIN: the copy's folder
    // The three rows fail at successive stages: the file is absent, the file is there but cannot
    // be loaded, and the library loads but lacks a function the program looks up.
    QTest::newRow("no module") << QString()
                               << "找不到程序模块 tqm5516-pdf.so (应在 BIN/tqm5516-pdf.so, ";
    QTest::newRow("not a library")
        << QStringLiteral(TQM_CLI_MANPAGE) << "无法加载程序模块 tqm5516-pdf.so: ";
    QTest::newRow("a module of none of its functions")
        << QStringLiteral(TQM_EMPTY_MODULE)
        << "程序模块 tqm5516-pdf.so 缺少 tqm_pdf_make_application";
}

void TestCliBatch::withoutTheRecordModule()
{
    QFETCH(QString, beside);
    QFETCH(QString, error);
    startModules({1});
    const QString bin = m_home->filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    const QString program = bin + QStringLiteral("/tqm5516-cli");
    QVERIFY(QFile::copy(QStringLiteral(TQM_CLI_EXECUTABLE), program));
    // The copy has to run as a program, so the owner's execute right is set explicitly.
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Whatever the row names is copied under the module's file name, so the program finds it where
    // it looks first.
    if (!beside.isEmpty())
        QVERIFY(QFile::copy(beside, bin + QStringLiteral("/tqm5516-pdf.so")));

    const QString pdf = m_home->filePath(QStringLiteral("cabinet.pdf"));
    const Run run = cli({QStringLiteral("apply"), profilePath(), QStringLiteral("--stations"),
                         QStringLiteral("1"), QStringLiteral("--record"), pdf},
                        program);
    QVERIFY2(run.finished, qPrintable(run.err));
    QCOMPARE(run.exitCode, 2);
    // The folder is known only now, so the placeholder in the expected message is filled in here.
    error.replace(QStringLiteral("BIN"), bin);
    QVERIFY2(run.err.contains(QStringLiteral("无法写入 PDF 记录 %1: ").arg(pdf) + error),
             qPrintable(run.err));
    // The refusal goes to the error stream alone; no station line and no PDF may appear.
    QVERIFY(run.out.isEmpty());
    QVERIFY(!QFile::exists(pdf));

    // A read needs no module; its request is the first the line carries.
    const Run read =
        cli({QStringLiteral("read"), QStringLiteral("temperature"), QStringLiteral("1")}, program);
    QVERIFY2(read.finished && read.exitCode == 0, qPrintable(read.err));
    QCOMPARE(read.out, QStringLiteral("CH1 23.5\n"));
    const QList<sim::ReceivedFrame> frames = m_module->rawFrames();
    // The simulator has been running since before the refused apply, so a single frame in total
    // also shows that the apply sent nothing.
    QCOMPARE(frames.size(), 1);
    // Station 1, function 3 (read holding registers), starting at register 0x0028, which is 40.
    QCOMPARE(frames.first().bytes.left(4), QByteArray::fromHex("01030028"));
    QCOMPARE(allWrites(), 0);
}

// The program does not load Qt Gui for commands that draw nothing (only its module does).
void TestCliBatch::programLinksNoQtGui()
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"),
                  {QStringLiteral("-d"), QStringLiteral(TQM_CLI_EXECUTABLE)});
    QVERIFY2(readelf.waitForFinished(60000), qPrintable(readelf.errorString()));
    QCOMPARE(readelf.exitCode(), 0);
    QStringList needed;
    // From a line ending in "(NEEDED) Shared library: [libQt6Core.so.6]" the group captures the
    // name between the brackets.
    static const QRegularExpression entry(
        QStringLiteral(R"(\(NEEDED\)\s+Shared library: \[(.+)\])"));
    for (auto it = entry.globalMatch(QString::fromUtf8(readelf.readAllStandardOutput()));
         it.hasNext();)
        needed << it.next().captured(1);
    // Guards the next check: if the output were not understood the list would be empty, and the
    // absence of Qt Gui would prove nothing.
    QVERIFY2(needed.contains(QStringLiteral("libQt6Core.so.6")), qPrintable(needed.join(u' ')));
    QVERIFY2(!needed.contains(QStringLiteral("libQt6Gui.so.6")), qPrintable(needed.join(u' ')));
}

QTEST_GUILESS_MAIN(TestCliBatch)
#include "test_cli_batch.moc"
