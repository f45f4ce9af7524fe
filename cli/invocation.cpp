/*
 * Turns the program's arguments into an Invocation, a help or version text, or an error message.
 * parseArguments() first splices in the options of a --config file, then protects negative numbers
 * from Qt's option parser, lets Qt split the rest, and checks the values by command. The checks
 * share one Checker, which keeps the first message, so their order decides what the user is told.
 * The invocation is handed out when no check has failed; helpText() builds the same help without
 * any arguments.
 */
#include "cli/invocation.h"

#include "base/readfile.h"
#include "device/registers.h"
#include "line/pipeline.h"
#include "modbus/numbers.h"
#include "publish/brokersettings.h"
#include "serial/global.h"
#include "session/assign.h"
#include "session/batch.h"
#include "session/calibration.h"
#include <QCoreApplication>

#include <QCommandLineParser>
#include <algorithm>

namespace cli
{

namespace
{

struct CommandName {
    const char *name;
    Command command;
};
// Names are looked up here, but the message for a missing command and kCommandsHelp spell them out
// again; a new command has to be added in all three places, and to the switch in parseArguments()
// if it takes arguments or options.
constexpr CommandName kCommands[]{
    {"read", Command::Read},           {"write", Command::Write}, {"restart", Command::Restart},
    {"reset", Command::Reset},         {"dump", Command::Dump},   {"apply", Command::Apply},
    {"compare", Command::Compare},     {"poll", Command::Poll},   {"scan", Command::Scan},
    {"detect", Command::Detect},       {"ports", Command::Ports}, {"assign", Command::Assign},
    {"calibrate", Command::Calibrate},
};

// A value such as "-150" would otherwise be taken for the options -1, -5 and -0. By hand: a
// regular expression costs a compile at every start.
bool isNegativeNumber(const QString &argument)
{
    // Two characters decide: "-5" and "-0.5" match, while "-", "--to" and "-.5" do not.
    return argument.size() >= 2 && argument.at(0) == u'-' && argument.at(1) >= u'0' &&
           argument.at(1) <= u'9';
}
// Put in front of a negative number so that it no longer starts with a dash. The letter after \x01
// must not be a hexadecimal digit, or the escape would swallow it.
const QString kNegativeMark = QStringLiteral("\x01neg:");

// The descriptions are translated when an Options is built, which happens anew in each call that
// needs one. An option whose constructor has a value name takes a value; json, withLine,
// stopOnError and quiet have none and are switches. A new member must also be listed in
// addOptions(), or the parser refuses it as unknown.
struct Options {
    QCommandLineOption port{
        QStringLiteral("port"),
        QCoreApplication::translate("cli", "串口: COM 号 (COM3) 或设备路径 (/dev/ttyUSB0)。"),
        QStringLiteral("COMn|PATH")};
    QCommandLineOption baud{QStringLiteral("baud"),
                            QCoreApplication::translate("cli", "电脑串口波特率 (默认 9600)。"),
                            QStringLiteral("RATE")};
    QCommandLineOption parity{
        QStringLiteral("parity"),
        QCoreApplication::translate("cli", "校验: none, even 或 odd (默认 none)。"),
        QStringLiteral("none|even|odd")};
    QCommandLineOption stop{QStringLiteral("stop"),
                            QCoreApplication::translate("cli", "停止位: 1 或 2 (默认 1)。"),
                            QStringLiteral("1|2")};
    QCommandLineOption station{
        QStringLiteral("station"),
        QCoreApplication::translate("cli", "模块站地址 0 到 255 (默认 1; 0 为所有模块)。"),
        QStringLiteral("N")};
    QCommandLineOption margin{
        QStringLiteral("timeout-margin"),
        QCoreApplication::translate("cli", "应答超时的余量, 毫秒 (默认取设置 Line/ReplyMarginMs, "
                                           "否则 500)。"),
        QStringLiteral("MS")};
    QCommandLineOption json{
        QStringLiteral("json"),
        QCoreApplication::translate("cli", "每个结果输出一行 JSON 对象 (供脚本使用)。")};
    QCommandLineOption withLine{
        QStringLiteral("with-line-settings"),
        QCoreApplication::translate("cli", "apply: 也写入站地址、波特率、校验和停止位。")};
    QCommandLineOption stations{
        QStringLiteral("stations"),
        QCoreApplication::translate(
            "cli", "apply: 依次写入这些站 (例如 1-10,12), 不写通信参数; poll: 轮流读取这些站。"),
        QStringLiteral("LIST")};
    QCommandLineOption stopOnError{
        QStringLiteral("stop-on-error"),
        QCoreApplication::translate("cli", "apply --stations: 一个站未通过即停止。")};
    QCommandLineOption record{
        QStringLiteral("record"),
        QCoreApplication::translate("cli", "apply --stations: 调试记录, .pdf 或 .csv 文件。"),
        QStringLiteral("FILE")};
    QCommandLineOption tags{
        QStringLiteral("tags"),
        QCoreApplication::translate("cli", "apply --stations: 位号表, CSV (站地址,通道,位号)。"),
        QStringLiteral("FILE")};
    QCommandLineOption period{QStringLiteral("period"),
                              QCoreApplication::translate("cli", "poll: 周期, 秒 (默认 1)。"),
                              QStringLiteral("S")};
    QCommandLineOption count{
        QStringLiteral("count"),
        QCoreApplication::translate("cli", "poll: 次数 (默认不限, Ctrl+C 结束)。"),
        QStringLiteral("N")};
    QCommandLineOption csv{QStringLiteral("csv"),
                           QCoreApplication::translate("cli", "poll: 同时写入 CSV 文件。"),
                           QStringLiteral("FILE")};
    QCommandLineOption quiet{
        QStringLiteral("quiet"),
        QCoreApplication::translate("cli",
                                    "poll: 不逐次输出, 只报告变化 (站无应答、恢复、MQTT 连接)。")};
    QCommandLineOption config{
        QStringLiteral("config"),
        QCoreApplication::translate(
            "cli", "poll: 从文件读取选项, 每行 \"名称 = 值\" (例如 port = COM1)。"),
        QStringLiteral("FILE")};
    QCommandLineOption mqtt{QStringLiteral("mqtt"),
                            QCoreApplication::translate(
                                "cli",
                                "poll: 把每次的数值发布到 MQTT 服务器 (mqtt://主机[:端口]/前缀, "
                                "mqtts://...)。"),
                            QStringLiteral("URL")};
    QCommandLineOption mqttCredentials{
        QStringLiteral("mqtt-credentials"),
        QCoreApplication::translate("cli", "poll --mqtt: 凭据文件, 第一行用户名, 第二行密码。"),
        QStringLiteral("FILE")};
    QCommandLineOption mqttCa{
        QStringLiteral("mqtt-ca"),
        QCoreApplication::translate("cli", "poll --mqtt: mqtts 信任的证书颁发机构 (PEM 文件)。"),
        QStringLiteral("FILE")};
    QCommandLineOption mqttQueue{
        QStringLiteral("mqtt-queue"),
        QCoreApplication::translate("cli", "poll --mqtt: 服务器不可用时的队列文件夹。"),
        QStringLiteral("DIR")};
    QCommandLineOption mqttQueueMb{
        QStringLiteral("mqtt-queue-mb"),
        QCoreApplication::translate("cli",
                                    "poll --mqtt: 队列上限, MB (默认取设置 Mqtt/QueueLimitMB, "
                                    "否则 500)。"),
        QStringLiteral("MB")};
    QCommandLineOption from{QStringLiteral("from"),
                            QCoreApplication::translate("cli", "scan: 起始站地址 (默认 1)。"),
                            QStringLiteral("N")};
    QCommandLineOption to{QStringLiteral("to"),
                          QCoreApplication::translate(
                              "cli", "scan: 结束站地址 (默认 247); assign: 新站地址 1 到 247。"),
                          QStringLiteral("M")};
    QCommandLineOption reference{
        QStringLiteral("reference"),
        QCoreApplication::translate("cli", "calibrate: 参考温度, 摄氏度。"), QStringLiteral("T")};
    QCommandLineOption reads{
        QStringLiteral("reads"),
        QCoreApplication::translate("cli", "calibrate: 读取次数 (默认 10, 每秒一次)。"),
        QStringLiteral("N")};
};

// QT_TRANSLATE_NOOP just marks the text for the translation tools; helpOf() translates it when the
// help is shown. The whole string is the lookup key, so any edit, even to spacing, needs the
// translation renewed.
const char kCommandsHelp[] = QT_TRANSLATE_NOOP(
    "cli",
    "命令:\n"
    "  read PARAM [CH...]          读取参数 (通道 1..8, 不写通道为全部八个)\n"
    "  write PARAM VALUE [CH...]   写入参数\n"
    "  restart                     重启模块 (写入的通信参数重启后生效)\n"
    "  reset                       通信参数复位 (只在模块上电后 2 秒内有效)\n"
    "  dump [FILE]                 把模块配置存为 JSON 文件 (不写 FILE 则输出)\n"
    "  apply FILE                  把 JSON 文件的配置写入模块并回读核对\n"
    "  apply FILE --stations LIST  把通道参数依次写入多个站, 逐站回读核对和回路检查\n"
    "  compare FILE                比较模块配置和 JSON 文件\n"
    "  poll                        周期读取八个通道的温度\n"
    "  poll --stations LIST --mqtt URL  轮流读取多个站, 发布到 MQTT 服务器\n"
    "  scan                        查找线上的站地址\n"
    "  detect                      查找模块所在的串口和波特率\n"
    "  ports                       列出 COM 号、设备以及能否打开\n"
    "  assign --to N               给单独接线的新模块写入站地址 N (1..247); 同时给出的\n"
    "                              --baud/--parity/--stop 是模块的新通信参数, 串口先按\n"
    "                              出厂设置 9600 8N1 打开; 然后重启模块并在新地址核对 ID\n"
    "  calibrate CH --reference T  按参考温度 T 校准通道 CH 的偏移 (--reads N 次读取)\n"
    "\n"
    "参数 (PARAM): temperature resistance type enable k b offset station baud parity stop\n"
    "  module-temperature id inputs\n"
    "值 (VALUE): type PT100|PT1000|K|J|R|S|T|E|B|N|+-100mV|RES|NTC, enable on|off,\n"
    "  k/b -32768..65535, offset -32768..32767 (0.01 度), station 0..65535,\n"
    "  baud 1200 2400 4800 9600 19200 38400 57600 115200, parity none|odd|even, stop 1|1.5|2\n"
    "\n"
    "退出码: 0 完成, 1 模块回答异常、多个模块同时回答、核对不符或比较有差异\n"
    "  (assign: 线上不止一个模块; calibrate: 读数不稳定、偏移超出范围或校准后仍不符),\n"
    "  2 用法或数值错误 (未发送), 3 串口打不开或已断开, 4 无应答或应答错误 (含线路噪声;\n"
    "  assign: 没有找到模块或重启后没有在新地址应答),\n"
    "  128+N 收到信号 N 后停止 (130 Ctrl+C, 143 SIGTERM)\n");

// Shared by helpText() and parseArguments(), so the help lists what the parser accepts. The help
// and version options are added by the callers, because parseArguments() needs the returned
// objects to ask whether they were given.
void addOptions(QCommandLineParser &parser, const Options &o)
{
    parser.setApplicationDescription(
        QCoreApplication::translate("cli", "TQM5516 八通道温度模块的命令行工具。"));
    parser.addOptions({o.port,
                       o.baud,
                       o.parity,
                       o.stop,
                       o.station,
                       o.margin,
                       o.json,
                       o.withLine,
                       o.stations,
                       o.stopOnError,
                       o.record,
                       o.tags,
                       o.period,
                       o.count,
                       o.csv,
                       o.quiet,
                       o.config,
                       o.mqtt,
                       o.mqttCredentials,
                       o.mqttCa,
                       o.mqttQueue,
                       o.mqttQueueMb,
                       o.from,
                       o.to,
                       o.reference,
                       o.reads});
    parser.addPositionalArgument(QStringLiteral("COMMAND"),
                                 QCoreApplication::translate("cli", "见下面的命令。"),
                                 QStringLiteral("COMMAND ..."));
}

// Replaces the English headings and descriptions that Qt puts into the finished help. A phrase Qt
// words differently is not found and stays as Qt wrote it.
QString helpOf(QCommandLineParser &parser)
{
    QString text = parser.helpText();
    text.replace(QLatin1String("Usage:"), QCoreApplication::translate("cli", "用法:"));
    text.replace(QLatin1String("[options]"), QCoreApplication::translate("cli", "[选项]"));
    text.replace(QLatin1String("Options:"), QCoreApplication::translate("cli", "选项:"));
    text.replace(QLatin1String("Arguments:"), QCoreApplication::translate("cli", "参数:"));
    text.replace(QLatin1String("Displays help on commandline options."),
                 QCoreApplication::translate("cli", "显示本帮助。"));
    text.replace(QLatin1String("Displays help including Qt specific options."),
                 QCoreApplication::translate("cli", "显示本帮助及 Qt 选项。"));
    text.replace(QLatin1String("Displays version information."),
                 QCoreApplication::translate("cli", "显示版本。"));
    // The command list is appended after the replacements, so they cannot alter it.
    return text + u'\n' + QCoreApplication::translate("cli", kCommandsHelp);
}

// Fails with the message of the first check that refuses.
class Checker
{
public:
    QString error;

    // Returns false in any case, so that a bool function can write `return check.fail(...)`. Later
    // messages are dropped. The caller often carries on after a failure, so code further down has
    // to cope with fields still at their defaults.
    bool fail(QString message)
    {
        if (error.isEmpty())
            error = std::move(message);
        return false;
    }
    // On a refusal the message is recorded and nothing returned; callers then leave their field at
    // its default.
    std::optional<qint64> whole(const QString &option, const QString &text, qint64 min, qint64 max)
    {
        if (const auto n = parseWholeNumber(text, min, max))
            return n;
        // The user's text is filled in last. Put in earlier, a "%4" typed by the user would be
        // taken for a place of the message and filled by the next arg().
        fail(QCoreApplication::translate("cli", "--%1 必须是 %2 到 %3 之间的整数, 不是 '%4'")
                 .arg(option)
                 .arg(min)
                 .arg(max)
                 .arg(text));
        return std::nullopt;
    }
};

// Needs inv.param, so parseParam() has to succeed first. With "3 1 3" the channels become 3 and 1,
// in the order typed; with no arguments they become all channels, numbered from 0.
bool parseChannels(const QStringList &args, Invocation &inv, Checker &check)
{
    const device::ParamInfo &p = device::info(inv.param);
    // A parameter of the whole module takes no channel arguments; the channel list is left as it
    // was and allChannels is cleared.
    if (!p.perChannel) {
        if (!args.isEmpty())
            return check.fail(QCoreApplication::translate("cli", "%1 是模块参数, 不带通道 ('%2')")
                                  .arg(QLatin1String(p.name), args.first()));
        inv.allChannels = false;
        return true;
    }
    inv.channels.clear();
    for (const QString &a : args) {
        const auto ch = device::parseChannel(a);
        if (!ch)
            return check.fail(device::channelMessage(a));
        // A repeated channel is dropped without an error, so it is handled once.
        if (std::find(inv.channels.begin(), inv.channels.end(), *ch) == inv.channels.end())
            inv.channels.push_back(*ch);
    }
    // True for no channels named, or for each one named. The count is taken after repeats are
    // dropped, so "1" typed eight times is still one channel.
    inv.allChannels =
        inv.channels.empty() || static_cast<int>(inv.channels.size()) == reg::kChannelCount;
    if (inv.channels.empty())
        for (int ch = 0; ch < reg::kChannelCount; ++ch)
            inv.channels.push_back(ch);
    return true;
}

// On failure inv.param keeps its default, which is a parameter the user did not name. Callers
// therefore chain the next step with && and do not go on to read channels or a value for it.
bool parseParam(const QString &name, Invocation &inv, Checker &check)
{
    const auto p = device::findParameter(name);
    if (!p)
        return check.fail(QCoreApplication::translate("cli", "未知参数 '%1', 可用: %2")
                              .arg(name, device::parameterNames().join(u' ')));
    inv.param = *p;
    return true;
}

// Reports through check alone and has no result. --quiet is taken over first because it is valid
// without --stations; the tests after the early return concern the list.
void parsePollStations(const QCommandLineParser &parser, const Options &o, Invocation &inv,
                       Checker &check)
{
    inv.quiet = parser.isSet(o.quiet);
    if (!parser.isSet(o.stations))
        return;
    if (parser.isSet(o.station))
        check.fail(QCoreApplication::translate("cli", "--station 与 --stations 不能同时使用"));
    // The log's rows have no station column.
    if (parser.isSet(o.csv))
        check.fail(
            QCoreApplication::translate("cli", "--csv 只用于一个站, 不能与 --stations 同用"));
    const device::StationListParse list = device::parseStationList(parser.value(o.stations));
    if (!list.error.isEmpty())
        check.fail(QStringLiteral("--stations: ") + list.error);
    // After a parse error this may be incomplete, but inv is then not handed out.
    inv.stations = list.stations;
}

// Without --mqtt its companion options are refused and the broker fields stay untouched. With it,
// a bad address does not stop the function: the remaining options are still examined, though the
// address's message is the one kept.
void parseMqtt(const QCommandLineParser &parser, const Options &o, Invocation &inv, Checker &check)
{
    if (!parser.isSet(o.mqtt)) {
        for (const QCommandLineOption *option :
             {&o.mqttCredentials, &o.mqttCa, &o.mqttQueue, &o.mqttQueueMb})
            if (parser.isSet(*option))
                check.fail(QCoreApplication::translate("cli", "--%1 只用于 poll --mqtt")
                               .arg(option->names().first()));
        return;
    }
    inv.mqttUrl = parser.value(o.mqtt);
    const publish::ParsedUrl url = publish::parseBrokerUrl(inv.mqttUrl);
    if (!url.settings)
        check.fail(QStringLiteral("--mqtt: ") + url.error);
    inv.mqttCredentials = parser.value(o.mqttCredentials);
    inv.mqttCa = parser.value(o.mqttCa);
    inv.mqttQueue = parser.value(o.mqttQueue);
    // value() is empty both for an option not given and for one given as "--mqtt-ca="; isSet()
    // tells them apart, and just the second is an error.
    for (const QCommandLineOption *option : {&o.mqttCredentials, &o.mqttCa, &o.mqttQueue})
        if (parser.isSet(*option) && parser.value(*option).isEmpty())
            check.fail(
                QCoreApplication::translate("cli", "--%1 需要文件名").arg(option->names().first()));
    // url.settings is tested again because a refused address does not return above, and reading an
    // empty optional is undefined.
    if (parser.isSet(o.mqttCa) && url.settings && !url.settings->tls)
        check.fail(QCoreApplication::translate("cli", "--mqtt-ca 只用于 mqtts:// 地址"));
    // Megabytes become bytes in 64 bits: 500 gives 524288000, and the upper limit of 1048576 gives
    // 2 to the power of 40, which a 32-bit int could not hold. Without the option mqttQueueBytes
    // keeps its default.
    if (parser.isSet(o.mqttQueueMb))
        if (const auto mb = check.whole(QStringLiteral("mqtt-queue-mb"),
                                        parser.value(o.mqttQueueMb), 1, 1024 * 1024))
            inv.mqttQueueBytes = *mb * 1024 * 1024;
}

// `--config FILE`: the file's "name = value" lines become options in front of the command
// line's, so that an option given there too wins (the last value counts). A blank line and a
// line starting with # are skipped; a switch (quiet, json) takes true or false.
std::optional<QStringList> expandConfig(const QStringList &arguments, QString *error)
{
    // The search runs over the raw arguments, before Qt's parser, and stops at the first --config.
    // It starts at 1 because the program's name comes first.
    qsizetype at = -1;
    QString path;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // A --config at the very end has no path and is not matched here; the arguments go on
        // unchanged and Qt's parser reports the missing value.
        if (arguments[i] == u"--config" && i + 1 < arguments.size()) {
            at = i;
            path = arguments[i + 1];
            break;
        }
        // The joined form: "--config=" has nine characters, and the path is what follows them.
        if (arguments[i].startsWith(u"--config=")) {
            at = i;
            path = arguments[i].mid(9);
            break;
        }
    }
    if (at < 0)
        return arguments;
    // A configuration is a few lines; anything bigger is not one.
    constexpr qint64 kConfigLimit = 64 * 1024;
    const base::ReadResult read = base::readSmallFile(path, kConfigLimit);
    if (!read.contents) {
        *error =
            QCoreApplication::translate("cli", "无法读取配置文件 %1: %2").arg(path, read.reason);
        return std::nullopt;
    }
    // The names a file may use with a value. config itself is in neither list, so a file cannot
    // pull in another one, and options of other commands such as from and to are refused as
    // unknown.
    static const QStringList kValued{
        QStringLiteral("port"),         QStringLiteral("baud"),
        QStringLiteral("parity"),       QStringLiteral("stop"),
        QStringLiteral("station"),      QStringLiteral("stations"),
        QStringLiteral("period"),       QStringLiteral("count"),
        QStringLiteral("csv"),          QStringLiteral("timeout-margin"),
        QStringLiteral("mqtt"),         QStringLiteral("mqtt-credentials"),
        QStringLiteral("mqtt-ca"),      QStringLiteral("mqtt-queue"),
        QStringLiteral("mqtt-queue-mb")};
    static const QStringList kSwitches{QStringLiteral("quiet"), QStringLiteral("json")};
    QStringList options;
    const QStringList lines = QString::fromUtf8(*read.contents).split(u'\n');
    // n counts from 0 and blank or comment lines count too, so the n + 1 in a message is the line
    // number an editor shows.
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        const QString name = line.left(eq).trimmed();
        const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
        const auto bad = [&](const QString &why) {
            *error = QStringLiteral("%1:%2: %3").arg(path).arg(n + 1).arg(why);
        };
        if (eq < 0) {
            bad(QCoreApplication::translate("cli", "应为 \"名称 = 值\", 不是 '%1'").arg(line));
            return std::nullopt;
        }
        // Name and value become two arguments: "period = 5" gives "--period" and "5". An empty
        // value becomes an empty argument, so "csv =" arrives as an option that is set but empty
        // and is refused later for want of a file name.
        if (kValued.contains(name)) {
            options << QStringLiteral("--") + name << value;
        } else if (kSwitches.contains(name)) {
            // false adds no argument. It therefore cannot cancel a --quiet or --json given on the
            // command line.
            if (value == u"true")
                options << QStringLiteral("--") + name;
            else if (value != u"false") {
                bad(QCoreApplication::translate("cli", "%1 的值应为 true 或 false, 不是 '%2'")
                        .arg(name, value));
                return std::nullopt;
            }
        } else {
            bad(QCoreApplication::translate("cli", "未知名称 '%1', 可用: %2")
                    .arg(name, (kValued + kSwitches).join(u' ')));
            return std::nullopt;
        }
    }
    // The options are inserted at index 1 from last to first, which leaves them in the file's
    // order behind the program's name: "--port", "COM1", then what the user typed. Inserting from
    // first to last would put each value before its name.
    QStringList expanded = arguments;
    // The configuration's path stays, so that --config still marks the command as a poll's.
    for (qsizetype i = options.size() - 1; i >= 0; --i)
        expanded.insert(1, options[i]);
    return expanded;
}

} // namespace

// The parser is filled but not run, so this works without arguments and cannot fail on any.
QString helpText()
{
    QCommandLineParser parser;
    Options o;
    addOptions(parser, o);
    parser.addHelpOption();
    parser.addVersionOption();
    return helpOf(parser);
}

// The line options are checked before the command is known, then the command's own arguments and
// options. A result carries an error, an output text or an invocation; the caller tells them apart
// by which one is filled.
ParseResult parseArguments(const QStringList &given)
{
    ParseResult result;
    // Expansion comes before the marking below, so a negative value from the file is protected
    // like a typed one.
    const std::optional<QStringList> arguments = expandConfig(given, &result.error);
    if (!arguments)
        return result;
    // In "write offset -150 1" the third argument is marked here, passes Qt's parser as a plain
    // word and gets its dash back from unmark. The same holds for the value in "--reference -20".
    QStringList marked = *arguments;
    for (qsizetype i = 1; i < marked.size(); ++i)
        if (isNegativeNumber(marked[i]))
            marked[i] = kNegativeMark + marked[i];

    QCommandLineParser parser;
    Options o;
    addOptions(parser, o);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // parse() reports failure to this function, where Qt's process() would print the message and
    // leave the program itself.
    if (!parser.parse(marked)) {
        result.error = parser.errorText();
        return result;
    }
    // Help and version are answered before any check of values or commands, so "--help" works
    // without a command. An unknown option has already been refused by then.
    if (parser.isSet(help)) {
        result.output = helpOf(parser);
        return result;
    }
    if (parser.isSet(version)) {
        result.output = QCoreApplication::applicationName() + u' ' +
                        QCoreApplication::applicationVersion() + u'\n';
        return result;
    }

    // Takes off the mark where there is one and returns other text unchanged.
    const auto unmark = [](QString text) {
        return text.startsWith(kNegativeMark) ? text.mid(kNegativeMark.size()) : text;
    };
    // Gives the option's text as the user typed it, with the mark removed; an option that was not
    // given yields an empty string.
    const auto value = [&](const QCommandLineOption &option) {
        return unmark(parser.value(option));
    };
    QStringList args = parser.positionalArguments();
    for (QString &a : args)
        a = unmark(a);

    // From here on a refused value is recorded in check and the parsing continues. A missing or
    // unknown command is the exception and returns at once.
    Checker check;
    Invocation inv;
    LineOptions &line = inv.line;
    line.port = value(o.port).trimmed();
    // This catches a port given as blank. A port not given at all is judged at the end, when it is
    // known whether the command needs one.
    if (parser.isSet(o.port) && line.port.isEmpty())
        check.fail(QCoreApplication::translate("cli", "--port 需要 COM 号或设备路径"));
    if (parser.isSet(o.baud)) {
        // Two stages: the text must be a whole number, then GetBaudCode() must know the rate, a
        // negative code meaning it does not. The upper limit keeps the number within 32 bits, so
        // the casts lose nothing.
        if (const auto rate = check.whole(QStringLiteral("baud"), value(o.baud), 1, 100000000)) {
            if (Global::GetBaudCode(static_cast<std::int32_t>(*rate)) < 0)
                check.fail(QCoreApplication::translate("cli", "本软件不支持波特率 %1, 可用: %2")
                               .arg(*rate)
                               .arg(Global::BaudNames.join(u' ')));
            line.baud = static_cast<int>(*rate);
        }
    }
    if (parser.isSet(o.parity)) {
        // The numbers are 0 none, 1 odd, 2 even, which is not the order of the option's help text.
        // assign hands the same number on as newParityCode, so both uses depend on it.
        const QString v = value(o.parity).toLower();
        if (v == QLatin1String("none"))
            line.parity = 0;
        else if (v == QLatin1String("odd"))
            line.parity = 1;
        else if (v == QLatin1String("even"))
            line.parity = 2;
        else
            check.fail(
                QCoreApplication::translate("cli", "--parity 必须是 none, even 或 odd, 不是 '%1'")
                    .arg(value(o.parity)));
    }
    if (parser.isSet(o.stop)) {
        // These are the stop bits of the computer's port, 1 or 2. The 1.5 in the help belongs to
        // `write stop`, whose value does not pass through here.
        const QString v = value(o.stop).trimmed();
        if (v == QLatin1String("1") || v == QLatin1String("2"))
            line.stopBits = v.toInt();
        else
            check.fail(
                QCoreApplication::translate("cli", "--stop 必须是 1 或 2, 不是 '%1'").arg(v));
    }
    if (parser.isSet(o.station)) {
        // The window's station box and its check.
        const QString text = value(o.station);
        // The check has to come before the cast, which would turn 256 into 0.
        if (stationByte(text))
            line.station = static_cast<std::uint8_t>(text.trimmed().toInt());
        else
            check.fail(QCoreApplication::translate("cli", "--station: %1, 不是 '%2'")
                           .arg(stationAddressMessage(), text));
    }
    if (parser.isSet(o.margin)) {
        // 0 is allowed and differs from leaving the option out, which keeps replyMargin at its
        // default.
        if (const auto n = check.whole(QStringLiteral("timeout-margin"), value(o.margin), 0, 60000))
            line.replyMargin = std::chrono::milliseconds(*n);
    }
    line.json = parser.isSet(o.json);

    // check keeps its first message, so "--baud x" without a command complains about the rate and
    // not about the command.
    if (args.isEmpty()) {
        check.fail(QCoreApplication::translate(
            "cli", "缺少命令 (read, write, restart, reset, dump, apply, compare, "
                   "poll, scan, detect, ports, assign, calibrate)"));
        result.error = check.error;
        return result;
    }
    // Taking the name off leaves just the command's own arguments in args, which is what arity
    // counts below.
    const QString name = args.takeFirst();
    const auto known =
        std::find_if(std::begin(kCommands), std::end(kCommands),
                     [&](const CommandName &c) { return name == QLatin1String(c.name); });
    if (known == std::end(kCommands)) {
        // Written to result.error directly, so an unknown command is reported even if an option
        // was refused before it.
        result.error = QCoreApplication::translate("cli", "未知命令 '%1'").arg(name);
        return result;
    }
    inv.command = known->command;

    // Options that belong to one command only.
    const auto onlyFor = [&](const QCommandLineOption &option, Command command,
                             const char *commandName) {
        if (parser.isSet(option) && inv.command != command)
            check.fail(QCoreApplication::translate("cli", "--%1 只用于 %2 命令")
                           .arg(option.names().first(), QLatin1String(commandName)));
    };
    onlyFor(o.withLine, Command::Apply, "apply");
    // --stations serves two commands, so onlyFor, which compares with a single one, cannot judge
    // it.
    if (parser.isSet(o.stations) && inv.command != Command::Apply && inv.command != Command::Poll)
        check.fail(QCoreApplication::translate("cli", "--%1 只用于 %2 命令")
                       .arg(QStringLiteral("stations"), QStringLiteral("apply, poll")));
    for (const QCommandLineOption *option : {&o.quiet, &o.config, &o.mqtt, &o.mqttCredentials,
                                             &o.mqttCa, &o.mqttQueue, &o.mqttQueueMb})
        onlyFor(*option, Command::Poll, "poll");
    onlyFor(o.stopOnError, Command::Apply, "apply");
    onlyFor(o.record, Command::Apply, "apply");
    onlyFor(o.tags, Command::Apply, "apply");
    onlyFor(o.period, Command::Poll, "poll");
    onlyFor(o.count, Command::Poll, "poll");
    onlyFor(o.csv, Command::Poll, "poll");
    onlyFor(o.from, Command::Scan, "scan");
    // --to is valid for assign and scan. assign is left out of the test, and other commands are
    // told that it belongs to scan.
    if (inv.command != Command::Assign)
        onlyFor(o.to, Command::Scan, "scan");
    onlyFor(o.reference, Command::Calibrate, "calibrate");
    onlyFor(o.reads, Command::Calibrate, "calibrate");

    // Records the usage text and also returns whether the number fits. Where arguments are taken
    // from args afterwards, the result has to be honoured, since takeFirst() and first() need a
    // list that is not empty.
    const auto arity = [&](qsizetype min, qsizetype max, const char *usage) {
        if (args.size() < min || args.size() > max)
            check.fail(QCoreApplication::translate("cli", "用法: %1").arg(QLatin1String(usage)));
        return args.size() >= min && args.size() <= max;
    };

    switch (inv.command) {
    case Command::Read:
        // The upper limit leaves room for repeated channels, which parseChannels() drops: with
        // eight channels that is 1 + 32 = 33 arguments. The order in the condition matters, as
        // arity ensures that there is a name to take.
        if (arity(1, 1 + reg::kChannelCount * 4, "read PARAM [CH...]") &&
            parseParam(args.takeFirst(), inv, check))
            parseChannels(args, inv, check);
        break;
    case Command::Write:
        // At least two arguments are required because two are taken off, first the parameter and
        // then the value; what is left names the channels.
        if (arity(2, 2 + reg::kChannelCount * 4, "write PARAM VALUE [CH...]") &&
            parseParam(args.takeFirst(), inv, check)) {
            const QString text = args.takeFirst();
            // The parameter decides how the text is read, so it has to be known by now. For baud
            // the result is an index into reg::kModuleBaudRates and not the rate itself, which is
            // how the check below uses it.
            const device::ParsedValue value = device::parseParamValue(inv.param, text);
            if (!value)
                check.fail(value.error);
            else
                inv.value = *value;
            // A rate this side cannot open would leave the module out of reach.
            if (value && inv.param == device::Param::Baud &&
                Global::GetBaudCode(reg::kModuleBaudRates[*value]) < 0)
                check.fail(QCoreApplication::translate(
                               "cli", "波特率 %1 电脑串口无法使用, 写入后将无法与模块通信")
                               .arg(reg::kModuleBaudRates[*value]));
            // Runs after a refused value as well; the value's message came first and is the one
            // shown.
            parseChannels(args, inv, check);
        }
        break;
    case Command::Restart:
        arity(0, 0, "restart");
        break;
    case Command::Reset:
        arity(0, 0, "reset");
        break;
    case Command::Dump:
        // Without an argument inv.file stays at its default, and DumpCommand takes an empty name
        // for standard output.
        if (arity(0, 1, "dump [FILE]") && !args.isEmpty())
            inv.file = args.first();
        break;
    case Command::Apply:
        if (arity(1, 1, "apply FILE [--with-line-settings | --stations LIST]"))
            inv.file = args.first();
        // Set before the stations are looked at, since the test for the two options together reads
        // it.
        inv.withLineSettings = parser.isSet(o.withLine);
        if (parser.isSet(o.stations)) {
            // One profile's station address would give every module of the list one address.
            if (parser.isSet(o.station))
                check.fail(
                    QCoreApplication::translate("cli", "--station 与 --stations 不能同时使用"));
            if (inv.withLineSettings)
                check.fail(QCoreApplication::translate(
                    "cli", "--with-line-settings 不能与 --stations 同用: 各站会得到同一个站地址"));
            const device::StationListParse list = device::parseStationList(value(o.stations));
            if (!list.error.isEmpty())
                check.fail(QStringLiteral("--stations: ") + list.error);
            inv.stations = list.stations;
            inv.stopOnError = parser.isSet(o.stopOnError);
            // An unset option gives an empty path, so emptiness means that no record is wanted;
            // --record given without a name is refused below.
            inv.recordPath = value(o.record);
            inv.tagsPath = value(o.tags);
            if (parser.isSet(o.record) && inv.recordPath.isEmpty())
                check.fail(QCoreApplication::translate("cli", "--record 需要文件名"));
            if (parser.isSet(o.tags) && !parser.isSet(o.record))
                check.fail(QCoreApplication::translate("cli", "--tags 只用于 --record 的记录"));
        } else {
            // onlyFor let these three pass because the command is apply, but they have a meaning
            // just for a run over several stations. Without --stations they are refused here.
            for (const QCommandLineOption *option : {&o.stopOnError, &o.record, &o.tags})
                if (parser.isSet(*option))
                    check.fail(QCoreApplication::translate("cli", "--%1 只用于 apply --stations")
                                   .arg(option->names().first()));
        }
        break;
    case Command::Compare:
        if (arity(1, 1, "compare FILE"))
            inv.file = args.first();
        break;
    case Command::Poll:
        // The result can be ignored because no argument is read from args afterwards.
        arity(0, 0, "poll [--period S] [--count N] [--csv FILE | --stations LIST] [--mqtt URL]");
        if (parser.isSet(o.period)) {
            bool ok = false;
            const double seconds = value(o.period).toDouble(&ok);
            if (!ok || !(seconds >= 0.1 && seconds <= 86400))
                check.fail(QCoreApplication::translate(
                               "cli", "--period 必须是 0.1 到 86400 之间的秒数, 不是 '%1'")
                               .arg(value(o.period)));
            else
                inv.period = std::chrono::milliseconds(qRound64(seconds * 1000));
        }
        // The upper limit fits an int, so the cast keeps the number. Without --count the field
        // stays at its default.
        if (parser.isSet(o.count))
            if (const auto n = check.whole(QStringLiteral("count"), value(o.count), 1, 100000000))
                inv.count = static_cast<int>(*n);
        // Empty for an option not given, so an empty path means no CSV file.
        inv.csvPath = value(o.csv);
        if (parser.isSet(o.csv) && inv.csvPath.isEmpty())
            check.fail(QCoreApplication::translate("cli", "--csv 需要文件名"));
        parsePollStations(parser, o, inv, check);
        parseMqtt(parser, o, inv, check);
        break;
    case Command::Scan:
        arity(0, 0, "scan [--from N --to M]");
        // Either end may be given alone; the other then keeps its default.
        if (parser.isSet(o.from))
            if (const auto n = check.whole(QStringLiteral("from"), value(o.from), 1, 247))
                inv.fromStation = static_cast<int>(*n);
        if (parser.isSet(o.to))
            if (const auto n = check.whole(QStringLiteral("to"), value(o.to), 1, 247))
                inv.toStation = static_cast<int>(*n);
        // Compared after both ends have been read, and just if nothing was refused, since a
        // refused end still holds its default. Equal ends are accepted and mean one station.
        if (check.error.isEmpty() && inv.fromStation > inv.toStation)
            check.fail(QCoreApplication::translate("cli", "--from %1 大于 --to %2")
                           .arg(inv.fromStation)
                           .arg(inv.toStation));
        break;
    case Command::Detect:
        arity(0, 0, "detect");
        break;
    case Command::Ports:
        arity(0, 0, "ports");
        break;
    case Command::Assign: {
        arity(0, 0, "assign --to N [--baud R] [--parity P] [--stop S]");
        if (!parser.isSet(o.to))
            check.fail(
                QCoreApplication::translate("cli", "assign 需要 --to N (新站地址 1 到 247)"));
        else if (const auto n = check.whole(QStringLiteral("to"), value(o.to), 1, 247))
            inv.newStation = static_cast<int>(*n);
        // The line options name where the module is to be; the line opens where a new module
        // is, and the search finds it elsewhere.
        if (parser.isSet(o.baud)) {
            // A rate the computer supports may be missing in the module; value_or(0) makes that
            // case 0, which is refused here. If --baud itself was refused, line.baud still holds
            // its default and the earlier message stands.
            inv.newBaudCode = device::baudCodeOfRate(line.baud).value_or(0);
            if (inv.newBaudCode == 0 && check.error.isEmpty())
                check.fail(QCoreApplication::translate("cli", "模块没有波特率 %1").arg(line.baud));
        }
        if (parser.isSet(o.parity))
            inv.newParityCode = line.parity;
        // One stop bit becomes code 0 and two become code 2. Code 1 does not arise, because --stop
        // takes 1 or 2.
        if (parser.isSet(o.stop))
            inv.newStopCode = line.stopBits == 2 ? 2 : 0;
        device::AssignTarget target{inv.newStation, inv.newBaudCode, inv.newParityCode,
                                    inv.newStopCode};
        // The four values are checked together once each was accepted by itself; after a failure
        // some of them could still be defaults.
        if (check.error.isEmpty()) {
            const device::TargetFault fault = device::checkTarget(target, false);
            if (fault != device::TargetFault::None)
                check.fail(device::targetFaultWords(fault));
        }
        // This has to follow the lines that take the new codes from line. With "--to 5 --baud
        // 19200" the code of 19200 is in newBaudCode by now, and line.baud goes back to the
        // default rate for opening the port. Moved up, it would make the user's rate disappear.
        line.baud = reg::kModuleBaudRates[reg::kDefaultBaudCode];
        line.parity = reg::kDefaultParityCode;
        line.stopBits = 1;
        break;
    }
    case Command::Calibrate:
        if (arity(1, 1, "calibrate CH --reference T [--reads N]")) {
            // Takes exactly one channel, so unlike parseChannels() there is no default of all
            // channels; leaving it out is a usage error.
            const auto ch = device::parseChannel(args.first());
            if (!ch)
                check.fail(device::channelMessage(args.first()));
            else
                inv.channels = {*ch};
            inv.allChannels = false;
        }
        if (!parser.isSet(o.reference)) {
            check.fail(QCoreApplication::translate(
                "cli", "calibrate 需要 --reference T (参考温度, 摄氏度)"));
        } else {
            bool ok = false;
            const double t = value(o.reference).toDouble(&ok);
            // The same negated form as for --period, so that "nan" is refused. Both limits are
            // allowed, and a negative temperature arrives here with its mark already removed by
            // value().
            if (!ok || !(t >= -300.0 && t <= 2000.0))
                check.fail(QCoreApplication::translate(
                               "cli", "--reference 必须是 -300 到 2000 之间的温度, 不是 '%1'")
                               .arg(value(o.reference)));
            else
                inv.reference = t;
        }
        // The limit comes from device::kMaxReads, so the message follows if that constant changes.
        if (parser.isSet(o.reads))
            if (const auto n =
                    check.whole(QStringLiteral("reads"), value(o.reads), 1, device::kMaxReads))
                inv.reads = static_cast<int>(*n);
        break;
    }

    // ports and detect run without a port; detect takes --port as an optional narrowing of its
    // search. The test stands last, so a wrong argument or value is reported before a missing
    // port.
    const bool needsPort = inv.command != Command::Ports && inv.command != Command::Detect;
    if (needsPort && line.port.isEmpty())
        check.fail(QCoreApplication::translate("cli", "%1 命令需要 --port COMn 或 --port 设备路径")
                       .arg(name));

    // All the recorded failures end here. inv may be half filled by then, so the invocation is
    // left unset and the caller gets the message alone.
    if (!check.error.isEmpty()) {
        result.error = check.error;
        return result;
    }
    result.invocation = inv;
    return result;
}

} // namespace cli
