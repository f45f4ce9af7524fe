// tqm5516-cli: the TQM5516 from a terminal and from scripts.

#include "cli/invocation.h"
#include "cli/output.h"
#include "cli/runner.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace
{

int g_signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

bool installStopSignals()
{
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {
    };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tqm5516-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TQM_VERSION));

    const cli::ParseResult parsed = cli::parseArguments(QCoreApplication::arguments());
    if (!parsed.output.isEmpty()) {
        std::fputs(qUtf8Printable(parsed.output), stdout);
        return cli::kDone;
    }
    if (!parsed.invocation) {
        cli::Output(false).error(parsed.error + QStringLiteral(" (tqm5516-cli --help)"));
        return cli::kBadUsage;
    }

    cli::Output output(parsed.invocation->line.json);
    cli::Runner runner(*parsed.invocation, output);
    int exitCode = cli::kDone;
    QObject::connect(&runner, &cli::Runner::finished, &app, [&exitCode](int code) {
        exitCode = code;
        QCoreApplication::exit(code);
    });

    // A poll without a count runs until Ctrl+C or SIGTERM and then ends as done; every other
    // command ends by itself, and a signal ends it the usual way.
    std::unique_ptr<QSocketNotifier> stopNotifier;
    if (parsed.invocation->command == cli::Command::Poll) {
        if (!installStopSignals()) {
            output.error(QStringLiteral("无法安装信号处理: ") + qt_error_string(errno));
            return cli::kBadUsage;
        }
        stopNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, &runner, [&runner] {
            char drain[16];
            while (::read(g_signalPipe[0], drain, sizeof drain) > 0) {
            }
            runner.interrupt();
        });
    }

    bool done = false;
    QObject::connect(&runner, &cli::Runner::finished, &app, [&done] { done = true; });
    runner.start();
    if (!done)
        QCoreApplication::exec();
    return exitCode;
}
