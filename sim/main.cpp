// tqm5516-sim: a virtual TQM5516 module on a pseudo-terminal.

#include "base/stopsignals.h"
#include "device/registers.h"
#include "sim/module_simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <csignal>
#include <cstdio>

namespace
{

constexpr int kUsageError = 2;

[[noreturn]] void usageError(const QString &message)
{
    std::fprintf(stderr, "tqm5516-sim: %s\nTry 'tqm5516-sim --help'.\n", qUtf8Printable(message));
    std::exit(kUsageError);
}

int wholeNumber(const QCommandLineParser &parser, const QString &name)
{
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok)
        usageError(
            QStringLiteral("--%1 needs a whole number, not '%2'").arg(name, parser.value(name)));
    return value;
}

// [HOST:]PORT; a bracketed IPv6 host keeps its colons.
void tcpEndpoint(const QString &text, sim::ModuleSimulator::Options &options,
                 const QString &option = QStringLiteral("tcp"))
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString host = colon < 0 ? QString() : text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    if (!ok || port < 0 || port > 65535 || (colon >= 0 && host.isEmpty()))
        usageError(QStringLiteral("--%1 needs [HOST:]PORT with a port 0 to 65535, not '%2'")
                       .arg(option, text));
    options.tcpPort = port;
    if (!host.isEmpty())
        options.tcpHost = host;
}

QString moduleRates()
{
    QStringList rates;
    for (int rate : reg::kModuleBaudRates)
        if (rate != 0)
            rates << QString::number(rate);
    return rates.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tqm5516-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TQM_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A virtual TQM5516 temperature module on a pseudo-terminal.\n"
                       "Prints 'serving on DEVICE' and answers Modbus RTU there until "
                       "interrupted.\n"
                       "Its resistance registers (0x0668..) model a platinum element in tenths "
                       "of an ohm (1092 for a PT100 at 24 C), and 65535 "
                       "for an open sensor; the real module's register map gives no unit."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Make PATH a symbolic link to the device."),
                                  QStringLiteral("PATH"));
    const QCommandLineOption address(QStringLiteral("address"),
                                     QStringLiteral("Station address, 1 to 247 (default 1). "
                                                    "Given several times: one module at each "
                                                    "address on the one line."),
                                     QStringLiteral("N"));
    const QCommandLineOption baud(
        QStringLiteral("baud"),
        QStringLiteral("Line speed, one of %1 (default 9600).").arg(moduleRates()),
        QStringLiteral("RATE"));
    const QCommandLineOption stop(QStringLiteral("stop"),
                                  QStringLiteral("Stop bits, 1 or 2 (default 1)."),
                                  QStringLiteral("1|2"));
    const QCommandLineOption state(QStringLiteral("state"),
                                   QStringLiteral("Keep the registers in FILE across runs."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption logFile(
        QStringLiteral("log"),
        QStringLiteral("Append each frame received (RX) and sent (TX) in hex to FILE."),
        QStringLiteral("FILE"));
    parser.addOptions({link, address, baud, stop, state, logFile});
    const QCommandLineOption tcp(
        QStringLiteral("tcp"),
        QStringLiteral("Serve RTU over TCP on [HOST:]PORT (host 127.0.0.1 by default; port 0 "
                       "picks a free one) instead of a pseudo-terminal, one client at a time."),
        QStringLiteral("[HOST:]PORT"));
    parser.addOption(tcp);
    const QCommandLineOption modbusTcp(
        QStringLiteral("modbus-tcp"),
        QStringLiteral("Serve Modbus TCP on [HOST:]PORT (host 127.0.0.1 by default; port 0 picks "
                       "a free one) as a gateway in front of the module's line: MBAP frames, the "
                       "unit identifier as the station, exception 0B for a station that stays "
                       "silent."),
        QStringLiteral("[HOST:]PORT"));
    parser.addOption(modbusTcp);
    const QCommandLineOption echo(
        QStringLiteral("echo"),
        QStringLiteral("Hand each request back before the reply, as a 2-wire adapter does."));
    parser.addOption(echo);
    const QCommandLineOption seed(
        QStringLiteral("seed"),
        QStringLiteral("Drifting temperatures, the same for the same N (0 to 4294967295)."),
        QStringLiteral("N"));
    parser.addOption(seed);
    const QCommandLineOption openChannel(
        QStringLiteral("open-channel"),
        QStringLiteral("Channel N (1 to 8) reads an open sensor, 0 none (default: CH8 with the "
                       "fixed readings, none when drifting)."),
        QStringLiteral("N"));
    parser.addOption(openChannel);
    const QCommandLineOption stepMs(
        QStringLiteral("step-ms"),
        QStringLiteral("Milliseconds between two steps of the readings, 1 to 3600000 (default "
                       "1000); smaller makes them move faster."),
        QStringLiteral("MS"));
    parser.addOption(stepMs);
    const QCommandLineOption singleReads(
        QStringLiteral("single-reads"),
        QStringLiteral("Refuse reads of more than one register with exception 03."));
    parser.addOption(singleReads);
    const QCommandLineOption singleWrites(
        QStringLiteral("single-writes"),
        QStringLiteral("Refuse writes of more than one register with exception 01."));
    parser.addOption(singleWrites);
    const QCommandLineOption restartMs(
        QStringLiteral("restart-ms"),
        QStringLiteral("A restart takes MS milliseconds, 0 to 60000, in which the module answers "
                       "nothing (default 0: at once)."),
        QStringLiteral("MS"));
    parser.addOption(restartMs);
    const QCommandLineOption noise(
        QStringLiteral("noise"),
        QStringLiteral("Each temperature reading scatters over a band DEG degrees wide, 0 to 100 "
                       "(default 0)."),
        QStringLiteral("DEG"));
    parser.addOption(noise);

    if (!parser.parse(QCoreApplication::arguments()))
        usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        usageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    sim::ModuleSimulator::Options options;
    if (parser.isSet(address)) {
        options.address = wholeNumber(parser, address.names().first());
        if (options.address < 1 || options.address > 247)
            usageError(QStringLiteral("--address must be 1 to 247, not %1").arg(options.address));
    }
    if (parser.values(address).size() > 1) {
        for (const QString &text : parser.values(address)) {
            bool ok = false;
            const int one = text.toInt(&ok);
            if (!ok || one < 1 || one > 247)
                usageError(QStringLiteral("--address must be 1 to 247, not '%1'").arg(text));
            if (options.addresses.contains(one))
                usageError(QStringLiteral("--address %1 is given twice").arg(one));
            options.addresses.append(one);
        }
        options.address = options.addresses.first();
    }
    if (parser.isSet(baud)) {
        options.baud = wholeNumber(parser, baud.names().first());
        if (options.baud == 0 ||
            std::find(reg::kModuleBaudRates.begin(), reg::kModuleBaudRates.end(), options.baud) ==
                reg::kModuleBaudRates.end())
            usageError(QStringLiteral("--baud must be one of %1, not %2")
                           .arg(moduleRates())
                           .arg(options.baud));
    }
    if (parser.isSet(stop)) {
        options.stopBits = wholeNumber(parser, stop.names().first());
        if (options.stopBits != 1 && options.stopBits != 2)
            usageError(QStringLiteral("--stop must be 1 or 2, not %1").arg(options.stopBits));
    }
    options.statePath = parser.value(state);
    if (parser.isSet(tcp) && parser.isSet(link))
        usageError(QStringLiteral("--link names a pseudo-terminal; it does not go with --tcp"));
    if (parser.isSet(modbusTcp) && (parser.isSet(tcp) || parser.isSet(link)))
        usageError(QStringLiteral("--modbus-tcp serves a gateway; it does not go with --tcp or "
                                  "--link"));
    if (parser.isSet(tcp))
        tcpEndpoint(parser.value(tcp), options);
    if (parser.isSet(modbusTcp)) {
        tcpEndpoint(parser.value(modbusTcp), options, QStringLiteral("modbus-tcp"));
        options.modbusTcp = true;
    }
    options.echo = parser.isSet(echo);
    if (parser.isSet(seed)) {
        bool ok = false;
        const qulonglong value = parser.value(seed).toULongLong(&ok);
        if (!ok || value > 0xFFFFFFFFull)
            usageError(
                QStringLiteral("--seed must be 0 to 4294967295, not '%1'").arg(parser.value(seed)));
        options.seed = static_cast<std::uint32_t>(value);
    }
    if (parser.isSet(openChannel)) {
        options.openChannel = wholeNumber(parser, openChannel.names().first());
        if (*options.openChannel < 0 || *options.openChannel > reg::kChannelCount)
            usageError(
                QStringLiteral("--open-channel must be 0 to 8, not %1").arg(*options.openChannel));
    }
    if (parser.isSet(stepMs)) {
        const int ms = wholeNumber(parser, stepMs.names().first());
        if (ms < 1 || ms > 3600000)
            usageError(QStringLiteral("--step-ms must be 1 to 3600000, not %1").arg(ms));
        options.measurementInterval = std::chrono::milliseconds(ms);
    }
    if (parser.isSet(restartMs)) {
        const int ms = wholeNumber(parser, restartMs.names().first());
        if (ms < 0 || ms > 60000)
            usageError(QStringLiteral("--restart-ms must be 0 to 60000, not %1").arg(ms));
        options.restartTime = std::chrono::milliseconds(ms);
    }
    if (parser.isSet(noise)) {
        bool ok = false;
        const double degrees = parser.value(noise).toDouble(&ok);
        if (!ok || !(degrees >= 0.0 && degrees <= 100.0))
            usageError(QStringLiteral("--noise must be 0 to 100 degrees, not '%1'")
                           .arg(parser.value(noise)));
        options.noise = degrees;
    }
    options.logPath = parser.value(logFile);
    options.singleReads = parser.isSet(singleReads);
    options.singleWrites = parser.isSet(singleWrites);

    sim::ModuleSimulator module(options);
    if (!module.stateError().isEmpty()) {
        std::fprintf(stderr, "tqm5516-sim: %s\n", qUtf8Printable(module.stateError()));
        return 1;
    }
    // Settings named on the command line win over the ones kept in the state file.
    if (parser.isSet(address))
        module.setReg(reg::kStationAddress, static_cast<std::uint16_t>(options.address));
    if (parser.isSet(baud))
        module.setReg(reg::kBaudCode, static_cast<std::uint16_t>(
                                          std::find(reg::kModuleBaudRates.begin(),
                                                    reg::kModuleBaudRates.end(), options.baud) -
                                          reg::kModuleBaudRates.begin()));
    if (parser.isSet(stop))
        module.setReg(reg::kStopBitsCode, options.stopBits == 2 ? 2 : 0);
    module.powerUp();

    // A closed terminal (SIGHUP) ends the run the same way, so that the link goes too.
    if (!onStopSignals({SIGINT, SIGTERM, SIGHUP}, &app, [](int) { QCoreApplication::quit(); })) {
        std::perror("tqm5516-sim: signals");
        return 1;
    }

    if (!module.start(parser.value(link))) {
        std::fprintf(stderr, "tqm5516-sim: %s\n", qUtf8Printable(module.errorString()));
        return 1;
    }
    std::printf("serving on %s\n", qUtf8Printable(module.endpoint()));
    std::fflush(stdout);

    const int rc = QCoreApplication::exec();
    module.stop();
    return rc;
}
