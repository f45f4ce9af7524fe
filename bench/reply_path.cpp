// Reads of the station address through the real window against a simulated module, timed from
// the simulator writing the reply's last byte to the box showing the value. What the design
// itself prescribes is taken off:
//   the wait for the poll: while a port is busy polls come every 50 ms, so the poll that takes
//     the bytes is due 50 ms after the last poll before the write; an idle port polls not at
//     all, and the bytes' arrival starts the 50 ms anew (P is then the write itself);
//   the frame end: more than 100 ms of silence, checked by the polls, is seen at the third
//     poll after the one that read the bytes (150 ms), or at the second when the polls' own
//     lateness has already made that one more than 100 ms (then 100 ms);
//   the reply delay: Timer1, 300 ms after the frame end.
// So overhead = shown - (P + 50 + 150 or 100 + 300) ms, reported in its four steps.
// The module runs in a thread of its own, as a real module is a device of its own: its write
// can fall at any moment between two polls, not only between two timer events of the window.
#include "bench/benchsupport.h"
#include "serial/ccomm.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <optional>
#include <random>

using namespace testsupport;

namespace
{

constexpr double kPollMs = cComm::kPollIntervalMs;
constexpr double kReplyDelayMs = 300;

struct Read {
    double pollBefore = -1;  // start of the last poll before the write
    double written = -1;     // the simulator wrote the last byte
    double readPoll = -1;    // start of the poll that took the bytes
    double frameEnd = -1;    // OnComm
    int pollsToFrameEnd = 0; // polls after readPoll up to the one that raised OnComm
    double timer1 = -1;      // Timer1's tick began
    double shown = -1;       // the box shows the value

    bool complete() const
    {
        return pollBefore >= 0 && written >= 0 && readPoll >= 0 && frameEnd >= 0 && timer1 >= 0 &&
               shown >= 0;
    }
    // The frame end the rule gives: at the second poll after the read when that one is already
    // more than 100 ms later, else at the third; anything later is overhead.
    double frameEndDue() const { return (pollsToFrameEnd == 2 ? 2 : 3) * kPollMs; }
    // A poll more than two intervals before the write means the timer was resting.
    double pollBase() const { return written - pollBefore > 2 * kPollMs ? written : pollBefore; }
    double pickup() const { return readPoll - (pollBase() + kPollMs); }
    double frameEndLate() const { return frameEnd - (readPoll + frameEndDue()); }
    double timer1Late() const { return timer1 - (frameEnd + kReplyDelayMs); }
    double decode() const { return shown - timer1; }
    double overhead() const
    {
        return shown - (pollBase() + kPollMs + frameEndDue() + kReplyDelayMs);
    }
};

// Stamps the steps of one read as they happen. The timers' ticks are seen by an event filter,
// before any handler of the tick runs; the simulator's write is stamped in its own thread.
class Timeline : public QObject
{
public:
    explicit Timeline(frmMain &window) : m_window(window)
    {
        m_clock.start();
        window.timerPCComm()->installEventFilter(this);
        window.Timer1()->installEventFilter(this);
        // Connected after the port object's own handler: DataLen tells whether this poll read.
        connect(window.timerPCComm(), &QTimer::timeout, this, [this] {
            if (m_reading && m_read.readPoll < 0 && m_window.oComm()->DataLen() > 0)
                m_read.readPoll = m_polls.back();
        });
        connect(window.oComm(), &cComm::OnComm, this, [this] {
            if (m_read.readPoll >= 0 && m_read.frameEnd < 0) {
                m_read.frameEnd = now();
                m_read.pollsToFrameEnd = m_pollsSinceRead;
            }
        });
        connect(window.ui()->fhGPRSaddr, &QLineEdit::textChanged, this, [this](const QString &t) {
            if (m_read.timer1 >= 0 && m_read.shown < 0 && t != QStringLiteral(" ")) {
                m_read.shown = now();
                m_shownText = t;
                m_loop.quit();
            }
        });
        m_watchdog.setSingleShot(true);
        connect(&m_watchdog, &QTimer::timeout, &m_loop, &QEventLoop::quit);
    }

    // Called in the simulator's thread when it has written a reply.
    void replyWritten() { m_writtenNs.store(m_clock.nsecsElapsed()); }

    // Clicks "读取" of the station address and waits for the value; nothing when it never came.
    std::optional<Read> read()
    {
        m_read = Read{};
        // The last poll before the click may be the last one before the write.
        if (!m_polls.empty())
            m_polls.erase(m_polls.begin(), m_polls.end() - 1);
        m_pollsSinceRead = 0;
        m_shownText.clear();
        m_writtenNs.store(-1);
        m_reading = true;
        m_watchdog.start(5000);
        m_window.ui()->Command20->click();
        if (m_read.shown < 0)
            m_loop.exec();
        m_watchdog.stop();
        m_reading = false;

        const qint64 written = m_writtenNs.load();
        if (written < 0) {
            qWarning("no reply was written");
            return std::nullopt;
        }
        m_read.written = double(written) / 1e6;
        for (double poll : m_polls) {
            if (poll <= m_read.written)
                m_read.pollBefore = poll;
        }
        if (!m_read.complete() || m_read.readPoll < m_read.written) {
            qWarning("incomplete read: poll before %.2f, written %.2f, read poll %.2f, frame end "
                     "%.2f, Timer1 %.2f, shown %.2f",
                     m_read.pollBefore, m_read.written, m_read.readPoll, m_read.frameEnd,
                     m_read.timer1, m_read.shown);
            return std::nullopt;
        }
        return m_read;
    }

    QString shownText() const { return m_shownText; }

    // Lets the event loop run for a while.
    static void idle(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer) {
            if (watched == m_window.timerPCComm()) {
                m_polls.push_back(now());
                if (m_reading && m_read.readPoll >= 0)
                    ++m_pollsSinceRead;
            } else if (watched == m_window.Timer1() && m_reading && m_read.frameEnd >= 0 &&
                       m_read.timer1 < 0) {
                m_read.timer1 = now();
            }
        }
        return false;
    }

private:
    double now() const { return double(m_clock.nsecsElapsed()) / 1e6; }

    frmMain &m_window;
    QElapsedTimer m_clock;
    QEventLoop m_loop;
    QTimer m_watchdog;
    bool m_reading = false;
    std::vector<double> m_polls; // starts of the polls of this read
    int m_pollsSinceRead = 0;
    std::atomic<qint64> m_writtenNs{-1};
    Read m_read;
    QString m_shownText;
};

struct Stats {
    double min, p50, p99, max;
};

Stats stats(const std::vector<Read> &reads, double (Read::*part)() const)
{
    std::vector<double> v;
    v.reserve(reads.size());
    for (const Read &r : reads)
        v.push_back((r.*part)());
    return {bench::percentile(v, 0), bench::percentile(v, 50), bench::percentile(v, 99),
            bench::percentile(v, 100)};
}

QString statsText(const Stats &s)
{
    return QStringLiteral("%1 / %2 / %3 ms (least %4)")
        .arg(s.p50, 0, 'f', 2)
        .arg(s.p99, 0, 'f', 2)
        .arg(s.max, 0, 'f', 2)
        .arg(s.min, 0, 'f', 2);
}

} // namespace

int main(int argc, char **argv)
{
    bench::defaultToOffscreen();
    isolateSettings();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tqm5516"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times reads through the main window against a simulated module."));
    parser.addHelpOption();
    const QCommandLineOption readsOption(QStringLiteral("reads"),
                                         QStringLiteral("Number of timed reads."),
                                         QStringLiteral("n"), QStringLiteral("1000"));
    parser.addOption(readsOption);
    parser.process(app);
    const int count = parser.value(readsOption).toInt();
    if (count <= 0)
        qFatal("--reads needs a positive number");

    QTemporaryDir dir;
    MessageRecorder messages;
    sim::ModuleSimulator::Options options; // station 1, 9600 bit/s, 1 stop bit
    QThread moduleThread;
    moduleThread.start();
    QObject moduleContext;
    moduleContext.moveToThread(&moduleThread);
    std::unique_ptr<sim::ModuleSimulator> module;
    std::unique_ptr<Timeline> timeline;
    QMetaObject::invokeMethod(
        &moduleContext, [&] { module = startModule(dir, QStringLiteral("com1"), options); },
        Qt::BlockingQueuedConnection);
    mapPorts({{1, module->linkPath()}});

    frmMain window;
    window.show();
    auto *ui = window.ui();
    ui->Combt->setCurrentIndex(ui->Combt->findText(QString::number(options.baud)));
    ui->cmdOpenPort->click();
    if (!window.oComm()->PortOpen())
        qFatal("the port to the simulator did not open");
    ui->Slaveaddr->setText(QString::number(options.address));

    timeline = std::make_unique<Timeline>(window);
    QMetaObject::invokeMethod(
        &moduleContext,
        [&] {
            QObject::connect(
                module.get(), &sim::ModuleSimulator::frameSent, module.get(),
                [t = timeline.get()] { t->replyWritten(); }, Qt::DirectConnection);
        },
        Qt::BlockingQueuedConnection);

    // Random pauses between reads, so that the write falls anywhere between two polls.
    std::mt19937 random(5516);
    std::uniform_int_distribution<int> pause(0, int(kPollMs) - 1);
    for (int i = 0; i < 5; ++i) // warm-up, not counted
        timeline->read();

    std::vector<Read> reads;
    reads.reserve(std::size_t(count));
    int lost = 0;
    int wrong = 0;
    QElapsedTimer run;
    run.start();
    while (int(reads.size()) < count && lost < 10) {
        Timeline::idle(pause(random));
        const std::optional<Read> r = timeline->read();
        if (!r) {
            ++lost;
            continue;
        }
        if (timeline->shownText() != QString::number(options.address))
            ++wrong;
        reads.push_back(*r);
    }
    const double seconds = double(run.elapsed()) / 1000.0;
    window.close();
    QMetaObject::invokeMethod(
        &moduleContext, [&] { module.reset(); }, Qt::BlockingQueuedConnection);
    moduleThread.quit();
    moduleThread.wait();
    if (!messages.messages().isEmpty())
        qWarning("messages shown: %s", qPrintable(messages.texts().join(u'|')));
    if (lost >= 10 || reads.empty())
        qFatal("reads went unanswered (%d)", lost);

    const Stats overhead = stats(reads, &Read::overhead);
    bench::printRow(QStringLiteral("Reply path overhead beyond the design's delays, p50 / p99 / "
                                   "max, %1 reads in %2 s")
                        .arg(reads.size())
                        .arg(seconds, 0, 'f', 0),
                    statsText(overhead), QStringLiteral("p99 <= 5 ms"),
                    bench::ratioText(overhead.p99 / 5.0));
    const struct {
        const char *name;
        double (Read::*part)() const;
    } parts[] = {
        {"  poll that read the bytes, beyond 50 ms after the last poll or the arrival",
         &Read::pickup},
        {"  frame end (OnComm), beyond the poll the rule names (150 or 100 ms after that one)",
         &Read::frameEndLate},
        {"  Timer1 tick, beyond 300 ms after OnComm", &Read::timer1Late},
        {"  Timer1 tick to the box showing the value", &Read::decode},
    };
    for (const auto &part : parts)
        bench::printRow(QString::fromUtf8(part.name), statsText(stats(reads, part.part)));
    bench::printRow(QStringLiteral("  reads unanswered / showing another value than the module's"),
                    QStringLiteral("%1 / %2").arg(lost).arg(wrong));
    return 0;
}
