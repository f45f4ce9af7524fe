// The simulator's own CPU time per reply: a module on a pseudo-terminal, served in a thread of
// its own, answers reads of its station address from a client in the main thread; the module
// thread's CPU time (getrusage of that thread) over all replies is divided by their number.
// Target: at most 0.5 ms a reply, so that a simulated line costs next to nothing.
#include "bench/benchsupport.h"
#include "modbus/codec.h"
#include "sim/line_settings.h"
#include "sim/module_simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

constexpr int kBaud = 115200;
constexpr int kReplyWaitMs = 5000;

double threadCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto ms = [](const timeval &t) {
        return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The module thread's CPU time so far, asked in that thread.
double moduleCpuMs(QObject *inModuleThread)
{
    double ms = 0;
    QMetaObject::invokeMethod(
        inModuleThread, [&ms] { ms = threadCpuMs(); }, Qt::BlockingQueuedConnection);
    return ms;
}

// One request and its whole reply; false when the reply did not come.
bool transact(int fd, const QByteArray &request, qsizetype replyLength)
{
    if (::write(fd, request.constData(), request.size()) != request.size())
        return false;
    QByteArray reply;
    QElapsedTimer waited;
    waited.start();
    while (reply.size() < replyLength && waited.elapsed() < kReplyWaitMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kReplyWaitMs) <= 0)
            continue;
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            reply.append(buffer, n);
    }
    return reply.size() == replyLength;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("CPU time of the simulator per reply."));
    parser.addHelpOption();
    const QCommandLineOption repliesOption(QStringLiteral("replies"),
                                           QStringLiteral("Replies to time."), QStringLiteral("n"),
                                           QStringLiteral("1000"));
    parser.addOption(repliesOption);
    parser.process(app);
    const int replies = std::max(1, parser.value(repliesOption).toInt());

    // Made in its thread, so that its timers (members, not children) live there too.
    QThread moduleThread;
    QObject inThread;
    inThread.moveToThread(&moduleThread);
    moduleThread.start();
    sim::ModuleSimulator *module = nullptr;
    bool started = false;
    QString device;
    QMetaObject::invokeMethod(
        &inThread,
        [&] {
            sim::ModuleSimulator::Options options;
            options.baud = kBaud;
            options.measurementInterval = std::chrono::milliseconds(0);
            module = new sim::ModuleSimulator(options);
            started = module->start();
            device = started ? module->slavePath() : module->errorString();
        },
        Qt::BlockingQueuedConnection);
    if (!started)
        qFatal("simulator did not start: %s", qPrintable(device));

    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || !sim::setRawLine(fd, {kBaud, false}))
        qFatal("cannot open %s", qPrintable(device));
    QByteArray request = QByteArray::fromHex("0103001e0001");
    const std::uint16_t crc = codec::crc16(request.constData(), request.size());
    request.append(static_cast<char>(crc & 0xFF));
    request.append(static_cast<char>(crc >> 8));
    constexpr qsizetype kReplyLength = 7; // station, function, count, one register, CRC

    // The first exchange settles the module's look at who holds the port.
    if (!transact(fd, request, kReplyLength))
        qFatal("no reply to the first request");
    const double before = moduleCpuMs(module);
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < replies; ++i)
        if (!transact(fd, request, kReplyLength))
            qFatal("no reply to request %d", i + 1);
    const double cpu = moduleCpuMs(module) - before;
    const double perReply = cpu / replies;
    ::close(fd);
    QMetaObject::invokeMethod(
        module, [module] { delete module; }, Qt::BlockingQueuedConnection);
    moduleThread.quit();
    moduleThread.wait();

    qInfo("%d replies in %lld ms, simulator CPU %.1f ms", replies, wall.elapsed(), cpu);
    bench::printRow(
        QStringLiteral("simulator CPU per reply (pseudo-terminal, %1 replies)").arg(replies),
        bench::msText(perReply, 3), QStringLiteral("<= 0.5 ms"), bench::ratioText(perReply / 0.5));
    return 0;
}
