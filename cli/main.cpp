// tqm5516-cli: the TQM5516 from a terminal and from scripts.

#include "base/stopsignals.h"
#include "cli/invocation.h"
#include "cli/output.h"
#include "cli/pdfrecord.h"
#include "cli/runner.h"
#include "i18n/language.h"

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>

namespace
{

void settle()
{
    QCoreApplication::setApplicationName(QStringLiteral("tqm5516-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TQM_VERSION));
    // Messages to people in the tool's language; JSON keys and values stay as they are.
    i18n::installFromSettings();
}

} // namespace

int main(int argc, char *argv[])
{
    std::unique_ptr<QCoreApplication> application = std::make_unique<QCoreApplication>(argc, argv);
    settle();

    const cli::ParseResult parsed = cli::parseArguments(QCoreApplication::arguments());
    if (!parsed.output.isEmpty()) {
        std::fputs(qUtf8Printable(parsed.output), stdout);
        return cli::kDone;
    }
    if (!parsed.invocation) {
        cli::Output(false).error(parsed.error + QStringLiteral(" (tqm5516-cli --help)"));
        return cli::kBadUsage;
    }

    // A PDF record needs fonts, which only a GUI application has: the record's module makes one
    // in place of this one. Looked for before the port is opened, so that without it nothing
    // is sent.
    if (cli::wantsPdfRecord(*parsed.invocation)) {
        QString why;
        const device::pdfmodule::MakeApplication make = cli::pdfApplicationMaker(&why);
        if (!make) {
            cli::Output(parsed.invocation->line.json)
                .error(QCoreApplication::translate("cli", "无法写入 PDF 记录 %1: %2")
                           .arg(parsed.invocation->recordPath, why));
            return cli::kBadUsage;
        }
        application.reset();
        application.reset(make(&argc, argv));
        settle();
    }
    QCoreApplication &app = *application;

    cli::Output output(parsed.invocation->line.json);
    cli::Runner runner(*parsed.invocation, output);
    int exitCode = cli::kDone;
    QObject::connect(&runner, &cli::Runner::finished, &app, [&exitCode](int code) {
        exitCode = code;
        QCoreApplication::exit(code);
    });

    // A poll without a count runs until Ctrl+C or SIGTERM and then ends as done; every other
    // command stops at once, sends nothing more and says what it had done.
    if (!onStopSignals({SIGINT, SIGTERM}, &runner,
                       [&runner](int signalNumber) { runner.interrupt(signalNumber); })) {
        output.error(QCoreApplication::translate("cli", "无法安装信号处理: ") +
                     qt_error_string(errno));
        return cli::kBadUsage;
    }

    bool done = false;
    QObject::connect(&runner, &cli::Runner::finished, &app, [&done] { done = true; });
    runner.start();
    if (!done)
        QCoreApplication::exec();
    return exitCode;
}
