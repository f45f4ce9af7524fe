// Reads of the station address through the real window against a simulated module, timed from
// the simulator writing the reply's last byte to the box showing the value. What the design
// itself prescribes is taken off:
//   the frame end: the port object takes the bytes when the port says they arrived, and the
//     frame ends at the first poll (every 50 ms while bytes are pending) that counts more than
//     100 whole milliseconds of the tick since then (100 to 150 ms later);
//   the reply delay: Timer1, 300 ms after the frame end.
// So overhead = shown - written - (that poll - bytes taken) - 300 ms, reported in its four
// steps: taking the bytes, the frame end beyond its poll, Timer1 beyond its 300 ms, the decode.
// The module runs in a thread of its own, as a real module is a device of its own: its write
// can fall at any moment between two polls, not only between two timer events of the window.
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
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
constexpr double kSilenceMs = 100;

struct Read {
    double written = -1;  // the simulator wrote the last byte
    double taken = -1;    // the port object took the bytes (BytesArrived)
    double due = -1;      // the first poll more than 100 ms after that
    double frameEnd = -1; // OnComm
    double timer1 = -1;   // Timer1's tick began
    double shown = -1;    // the box shows the value

    bool complete() const
    {
        return written >= 0 && taken >= 0 && due >= 0 && frameEnd >= 0 && timer1 >= 0 && shown >= 0;
    }
    double pickup() const { return taken - written; }
    double frameEndLate() const { return frameEnd - due; }
    double timer1Late() const { return timer1 - (frameEnd + kReplyDelayMs); }
    double decode() const { return shown - timer1; }
    double overhead() const { return shown - written - (due - taken) - kReplyDelayMs; }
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
        connect(window.oComm(), &cComm::BytesArrived, this, [this] {
            if (m_reading && m_read.taken < 0)
                m_read.taken = now();
        });
        connect(window.oComm(), &cComm::OnComm, this, [this] {
            if (m_read.taken >= 0 && m_read.frameEnd < 0)
                m_read.frameEnd = now();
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
        m_polls.clear();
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
        for (std::size_t k = 0; k < m_polls.size(); ++k) {
            if (m_read.taken < 0 || m_polls[k] <= m_read.taken + kSilenceMs)
                continue;
            m_read.due = m_polls[k];
            // The rule counts whole milliseconds of the tick: a poll less than 101 ms after the
            // bytes may still count 100 of them and leave the frame end to the next poll.
            if (m_polls[k] - m_read.taken < kSilenceMs + 1 && k + 1 < m_polls.size() &&
                m_read.frameEnd >= m_polls[k + 1])
                m_read.due = m_polls[k + 1];
            break;
        }
        // The module stamps its write once the call returns; the window may read the bytes
        // before that: then they were written when they were taken.
        if (m_read.taken >= 0 && m_read.taken < m_read.written)
            m_read.written = m_read.taken;
        if (!m_read.complete()) {
            qWarning("incomplete read: written %.2f, taken %.2f, due %.2f, frame end %.2f, "
                     "Timer1 %.2f, shown %.2f",
                     m_read.written, m_read.taken, m_read.due, m_read.frameEnd, m_read.timer1,
                     m_read.shown);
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
    bench::WindowProgram program(argc, argv);
    const QCommandLineOption readsOption(QStringLiteral("reads"),
                                         QStringLiteral("Number of timed reads."),
                                         QStringLiteral("n"), QStringLiteral("1000"));
    program.parse(QStringLiteral("Times reads through the main window against a simulated module."),
                  {readsOption});
    const int count = program.positive(readsOption);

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
        {"  the reply's last byte written to the bytes taken (the port's read notification)",
         &Read::pickup},
        {"  frame end (OnComm), beyond the first poll more than 100 ms after the bytes",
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
