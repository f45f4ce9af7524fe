// Auto-detection through the real window: a scan of sixteen absent ports, and the time to find
// a module at 9600 bit/s on COM1 and at 115200 bit/s on COM16. Each time runs from the click of
// "自动查找" to the end of the scan ("检测完成!"). The reference of a found module is the waiting
// that the detector itself prescribes on the way (its timer intervals, and the line time, the
// least frame-end silence and the settling time of the answer).
#include "bench/benchsupport.h"
#include "bench/benchwindow.h"
#include "detect/cautocomm.h"
#include "detect/detectlog.h"
#include "serial/ccomm.h"
#include "serial/global.h"
#include "tests/support/windowfixture.h"
#include "ui_frmmain.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <algorithm>

using namespace testsupport;

namespace
{

constexpr int kProbeBytes = 8;
constexpr int kReplyBytes = 15; // 5 registers
constexpr int kLeastFrameEndMs = 100;

struct Scan {
    double ms = -1;
    bool done = false;
    QString port; // what the port panel shows at the end
    QString rate;
};

Scan scan(frmMain &window, int timeoutMs)
{
    Scan result;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    window.ui()->Command1->click();
    if (!window.oAC())
        return result;
    // After the window's own handler, which logs the end.
    QObject::connect(window.oAC(), &cAutoComm::AllOK, &loop, [&] {
        result.ms = double(clock.nsecsElapsed()) / 1e6;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    result.done = monitorLines(window).contains(detectlog::doneLine());
    result.port = window.ui()->ComboPort->currentText();
    result.rate = window.ui()->Combt->currentText();
    return result;
}

// The detector's own waiting from the click to the end of the scan, for a module at `rate` on
// `port` (0: none), with only that port present.
double prescribedMs(int port, int rate)
{
    Global::InitPortTables();
    const QVector<std::int32_t> rates = cAutoComm().BaudList();
    const auto next = double(cAutoComm::kNextCombination.count());
    double ms = double(cAutoComm::kFirstTick.count());
    for (int p = 1; p <= cAutoComm::kLastPort; ++p) {
        if (p != port) { // does not open: on to the next port
            ms += next;
            continue;
        }
        for (std::int32_t r : rates) {
            if (Global::GetBaudCode(r) == -1) { // refused by the port object
                ms += next;
            } else if (r == rate) {
                const double lineMs = (kProbeBytes + kReplyBytes) * 10 * 1000.0 / r;
                return ms + lineMs + kLeastFrameEndMs + double(cAutoComm::kSettle.count());
            } else {
                ms += double(cAutoComm::waitAfterProbe(r, kProbeBytes).count()) + next;
            }
        }
    }
    return ms;
}

std::unique_ptr<frmMain> makeWindow()
{
    auto window = std::make_unique<frmMain>();
    window->show();
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    return window;
}

void found(const QTemporaryDir &dir, int port, int rate)
{
    sim::ModuleSimulator::Options options;
    options.baud = rate;
    auto module = startModule(dir, QStringLiteral("module%1").arg(port), options);
    mapPorts({{port, module->linkPath()}});
    auto window = makeWindow();
    const Scan s = scan(*window, 120000);
    const QString figure =
        QStringLiteral("Detection: module found at %1 on COM%2").arg(rate).arg(port);
    const bool right =
        s.done && s.port == QStringLiteral("COM%1").arg(port) && s.rate == QString::number(rate);
    if (!right) {
        bench::printRow(figure, QStringLiteral("FAILED (ended %1, shows %2 %3)")
                                    .arg(s.done ? "yes" : "no", s.port, s.rate));
        return;
    }
    const double reference = prescribedMs(port, rate);
    bench::printRow(
        figure, QStringLiteral("%1 s").arg(s.ms / 1000.0, 0, 'f', 2),
        QStringLiteral("none; the detector's own waits %1 s").arg(reference / 1000.0, 0, 'f', 2),
        bench::ratioText(s.ms / reference));
}

} // namespace

int main(int argc, char **argv)
{
    bench::WindowProgram program(argc, argv);
    MessageRecorder messages; // the start-up warning of a window without ports

    {
        mapPorts({});
        auto window = makeWindow();
        std::vector<double> times;
        for (int i = 0; i < 3; ++i) {
            const Scan s = scan(*window, 30000);
            if (!s.done) {
                bench::printRow(QStringLiteral("Detection: scan of 16 absent ports"),
                                QStringLiteral("FAILED (no end)"));
                return 1;
            }
            times.push_back(s.ms);
        }
        const double worst = *std::max_element(times.begin(), times.end());
        QStringList each;
        for (double t : times)
            each << QString::number(t, 'f', 0);
        bench::printRow(QStringLiteral("Detection: scan of 16 absent ports (worst of 3)"),
                        QStringLiteral("%1 ms (%2; the detector's own waits %3 ms)")
                            .arg(worst, 0, 'f', 0)
                            .arg(each.join(QStringLiteral(", ")))
                            .arg(prescribedMs(0, 0), 0, 'f', 0),
                        QStringLiteral("<= 1 s"), bench::ratioText(worst / 1000.0));
    }

    QTemporaryDir dir;
    found(dir, 1, 9600);
    found(dir, 16, 115200);
    return 0;
}
