// Peers that babble (a flood of random bytes, a trickle of one byte at a time) over a network
// port and on a pseudo-terminal: the command-line program and the form's buttons end each
// transaction on time with the line-noise outcome, and their memory stays bounded.
#include "app/liveview.h"
#include "line/linescheduler.h"
#include "serial/ccomm.h"
#include "tests/support/memorycap.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"
#include "ui_liveview.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

using namespace testsupport;

namespace
{

// Far above the line's deadline (about 1.3 s): only a transaction that never ends reaches it.
constexpr int kRunLimitMs = 60000;
constexpr qint64 kFloodBytes = 200LL * 1000 * 1000;
// Loopback takes 200 MB in well under the deadline; at this pace the flood lasts about 4 s,
// past the deadline, as a babbling peer would.
constexpr qint64 kFloodPace = 50LL * 1000 * 1000;
// The command's address space may not grow far past what it needs to start.
constexpr qint64 kAddressSpaceLimit = 2LL * 1024 * 1024 * 1024;
#ifdef __SANITIZE_ADDRESS__
// The sanitizer's allocator caches and shadow memory add their own few megabytes; a flood that
// is kept would still show as its 200 MB.
constexpr qint64 kGrowthLimitKb = 20 * 1024;
#else
constexpr qint64 kGrowthLimitKb = 5 * 1024;
#endif

const QRegularExpression kNoiseWords(QStringLiteral("线路有干扰: 收到 (\\d+) 字节, 不是应答"));
const QRegularExpression kDroppedWords(QStringLiteral("已丢弃 (\\d+) 字节"));

// tests/fault/hostile_peer.py, run for one test.
class HostilePeer
{
public:
    HostilePeer(const QString &line, const QString &mode, qint64 amount)
    {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments({QStringLiteral(TQM_HOSTILE_PEER), line, mode,
                                QString::number(amount), QStringLiteral("--limit"),
                                QStringLiteral("90")});
        if (mode == QLatin1String("flood"))
            m_process.setArguments(m_process.arguments()
                                   << QStringLiteral("--pace") << QString::number(kFloodPace));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) {
                const QString said = QString::fromUtf8(m_process.readLine()).trimmed();
                if (said.startsWith(QLatin1String("port ")))
                    m_port = QStringLiteral("tcp://127.0.0.1:") + said.mid(5);
                else if (said.startsWith(QLatin1String("pty ")))
                    m_port = said.mid(4);
                else if (said == QLatin1String("request") && m_onRequest)
                    m_onRequest();
            }
        });
        m_process.start();
    }
    ~HostilePeer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // The port's name for the tool, once the peer listens.
    QString waitForPort()
    {
        const QDeadlineTimer limit(20000);
        while (m_port.isEmpty() && !limit.hasExpired() && m_process.state() != QProcess::NotRunning)
            QTest::qWait(20);
        return m_port;
    }
    void onRequest(std::function<void()> handler) { m_onRequest = std::move(handler); }

private:
    QProcess m_process;
    QString m_port;
    std::function<void()> m_onRequest;
};

struct Memory {
    qint64 rssKb = -1;
    qint64 hwmKb = -1;
};

Memory memoryOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    Memory m;
    if (!status.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 2)
            continue;
        if (words[0] == "VmRSS:")
            m.rssKb = words[1].toLongLong();
        else if (words[0] == "VmHWM:")
            m.hwmKb = words[1].toLongLong();
    }
    return m;
}

} // namespace

class TestHostile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cliReadEndsOnLineNoise_data();
    void cliReadEndsOnLineNoise();
    void buttonEndsOnLineNoise_data();
    void buttonEndsOnLineNoise();
    void liveViewGoesOnUnderLineNoise_data();
    void liveViewGoesOnUnderLineNoise();

private:
    void peerRows();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MessageRecorder> m_messages;
};

void TestHostile::init()
{
    clearSettings();
    m_dir = std::make_unique<QTemporaryDir>();
    m_messages = std::make_unique<MessageRecorder>();
}

void TestHostile::cleanup()
{
    m_messages.reset();
    m_dir.reset();
}

void TestHostile::peerRows()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<qint64>("amount");
    QTest::newRow("tcp flood") << "tcp"
                               << "flood" << kFloodBytes;
    QTest::newRow("pty flood") << "pty"
                               << "flood" << kFloodBytes;
    QTest::newRow("tcp trickle 20 ms") << "tcp"
                                       << "trickle" << qint64(20);
    QTest::newRow("pty trickle 50 ms") << "pty"
                                       << "trickle" << qint64(50);
}

void TestHostile::cliReadEndsOnLineNoise_data()
{
    peerRows();
}

// The command ends at its deadline with exit 4 and the noise words; under a flood of 200 MB
// (and an address-space limit, so that a regression cannot take the machine down) its memory
// grows less than 5 MB from the moment its request went out.
void TestHostile::cliReadEndsOnLineNoise()
{
    QFETCH(QString, line);
    QFETCH(QString, mode);
    QFETCH(qint64, amount);
    HostilePeer peer(line, mode, amount);
    const QString port = peer.waitForPort();
    QVERIFY(!port.isEmpty());

    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    cli.setProcessEnvironment(env);
    QStringList command = testsupport::memoryCapped(kAddressSpaceLimit);
    command << QStringLiteral(TQM_CLI_EXECUTABLE) << QStringLiteral("--port") << port
            << QStringLiteral("read") << QStringLiteral("temperature") << QStringLiteral("1");
    cli.setProgram(command.takeFirst());
    cli.setArguments(command);

    Memory atRequest;
    qint64 peakRssKb = -1;
    qint64 lastHwmKb = -1;
    peer.onRequest([&] { atRequest = memoryOf(cli.processId()); });
    QTimer sampler;
    sampler.setInterval(20);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (atRequest.rssKb < 0)
            return;
        const Memory now = memoryOf(cli.processId());
        peakRssKb = std::max(peakRssKb, now.rssKb);
        lastHwmKb = std::max(lastHwmKb, now.hwmKb);
    });
    QElapsedTimer clock;
    clock.start();
    cli.start();
    QVERIFY(cli.waitForStarted(20000));
    sampler.start();
    QSignalSpy finished(&cli, &QProcess::finished);
    QVERIFY2(finished.wait(kRunLimitMs) || !finished.isEmpty(),
             qPrintable(QStringLiteral("still running after %1 ms").arg(clock.elapsed())));
    sampler.stop();

    const QString err = QString::fromUtf8(cli.readAllStandardError());
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QVERIFY2(cli.exitCode() == 4,
             qPrintable(QStringLiteral("exit %1: %2").arg(cli.exitCode()).arg(err)));
    const QRegularExpressionMatch noise = kNoiseWords.match(err);
    QVERIFY2(noise.hasMatch(), qPrintable(err));
    QVERIFY(noise.captured(1).toLongLong() > 0);
    const QRegularExpressionMatch dropped = kDroppedWords.match(err);
    QVERIFY2(dropped.hasMatch(), qPrintable(err));
    if (mode == QLatin1String("flood")) {
        // More came than one frame can hold; the rest was counted as dropped.
        QVERIFY(noise.captured(1).toLongLong() > modbus::LineScheduler::kMaxReplyBytes);
        QVERIFY(dropped.captured(1).toLongLong() > 0);
        QVERIFY2(atRequest.rssKb > 0, "the command's memory was not seen at its request");
        const qint64 growth = std::max(peakRssKb - atRequest.rssKb, lastHwmKb - atRequest.hwmKb);
        QVERIFY2(growth < kGrowthLimitKb, qPrintable(QStringLiteral("grew by %1 kB").arg(growth)));
    }
}

void TestHostile::buttonEndsOnLineNoise_data()
{
    peerRows();
}

// The form's button ends on the same deadline: one monitor line, no decoder called, and the
// saved traffic log says the same.
void TestHostile::buttonEndsOnLineNoise()
{
    QFETCH(QString, line);
    QFETCH(QString, mode);
    QFETCH(qint64, amount);
    HostilePeer peer(line, mode, amount);
    const QString port = peer.waitForPort();
    QVERIFY(!port.isEmpty());
    mapPorts({{1, port}});
    auto window = std::make_unique<frmMain>();
    window->show();
    auto *ui = window->ui();
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(window->oComm()->PortOpen());
    ui->Slaveaddr->setText(QStringLiteral("1"));
    QTest::mouseClick(ui->Command58, Qt::LeftButton);
    // The button clears its box; only a decoder would fill it.
    const QString cleared = ui->random_ID->text();
    const auto noiseLines = [&] { return monitorLines(*window).filter(kNoiseWords); };
    QTRY_VERIFY_WITH_TIMEOUT(!noiseLines().isEmpty(), kRunLimitMs);
    // Whatever keeps coming after the outcome belongs to nobody.
    QTest::qWait(1500);
    QCOMPARE(noiseLines().size(), 1);
    QCOMPARE(ui->random_ID->text(), cleared);
    QVERIFY(m_messages->messages().isEmpty());
    const modbus::LineStats stats = window->scheduler()->stats();
    QCOMPARE(stats.lineNoise, 1);
    if (mode == QLatin1String("flood"))
        QVERIFY(stats.droppedBytes > 0);

    const QString log = m_dir->filePath(QStringLiteral("traffic.txt"));
    QVERIFY(window->saveTrafficLog(log));
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(file.readAll());
    QVERIFY2(saved.contains(kNoiseWords), qPrintable(saved));
    QVERIFY2(saved.contains(kDroppedWords), qPrintable(saved));
    window.reset();
}

void TestHostile::liveViewGoesOnUnderLineNoise_data()
{
    peerRows();
}

// Each cycle ends on the deadline, so the live view counts its cycles; what a flood dropped is
// in its status line.
void TestHostile::liveViewGoesOnUnderLineNoise()
{
    QFETCH(QString, line);
    QFETCH(QString, mode);
    QFETCH(qint64, amount);
    HostilePeer peer(line, mode, amount);
    const QString port = peer.waitForPort();
    QVERIFY(!port.isEmpty());
    mapPorts({{1, port}});
    auto window = std::make_unique<frmMain>();
    window->show();
    QTest::mouseClick(window->ui()->cmdOpenPort, Qt::LeftButton);
    QVERIFY(window->oComm()->PortOpen());
    for (QAction *a : window->toolsMenu()->actions())
        if (a->shortcut() == QKeySequence(QStringLiteral("Ctrl+L")))
            a->trigger();
    auto *view = window->findChild<LiveView *>();
    QVERIFY(view);
    view->ui()->stationBox->setValue(1);
    view->start();
    const QRegularExpression secondCycle(QStringLiteral("第 ([2-9]|\\d\\d+) 次"));
    QTRY_VERIFY2_WITH_TIMEOUT(view->ui()->statusLine->text().contains(secondCycle),
                              qPrintable(view->ui()->statusLine->text()), kRunLimitMs);
    if (mode == QLatin1String("flood")) {
        const QRegularExpressionMatch dropped = kDroppedWords.match(view->ui()->statusLine->text());
        QVERIFY2(dropped.hasMatch(), qPrintable(view->ui()->statusLine->text()));
        QVERIFY(dropped.captured(1).toLongLong() > 0);
    }
    view->stop();
    window.reset();
}

TQM_WINDOW_TEST_MAIN(TestHostile)
#include "test_hostile.moc"
