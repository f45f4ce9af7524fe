#include "serial/portoptions.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace
{

const QLatin1String kScheme("tcp://");
const QLatin1String kGatewayScheme("modbus-tcp://");

QString keyOf(int port, const char *option)
{
    return QStringLiteral("Ports/COM%1.%2").arg(port).arg(QLatin1String(option));
}

// Nothing is returned for an unknown word, so that the caller can tell a misspelt value from a
// "false".
std::optional<bool> flagFromText(const QString &text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("true") || word == QLatin1String("1") ||
        word == QLatin1String("on") || word == QLatin1String("yes"))
        return true;
    if (word == QLatin1String("false") || word == QLatin1String("0") ||
        word == QLatin1String("off") || word == QLatin1String("no"))
        return false;
    return std::nullopt;
}

// mid(6) drops the "Ports/" that keyOf() puts in front: "Ports/COM3.rs485" with the value "maybe"
// is shown as "COM3.rs485=maybe: ...".
QString badValue(const QString &key, const QString &value, const QString &accepted)
{
    return QStringLiteral("%1=%2: %3").arg(key.mid(6), value, accepted);
}

} // namespace

QString TcpAddress::text() const
{
    // Without brackets the port could not be told from the last group of an IPv6 address; "::1"
    // with 4001 gives "[::1]:4001", which parseAddress() splits into the same parts.
    const QString name = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(name).arg(port);
}

bool isTcpEntry(const QString &value)
{
    return value.trimmed().startsWith(kScheme, Qt::CaseInsensitive);
}

bool isModbusTcpEntry(const QString &value)
{
    return value.trimmed().startsWith(kGatewayScheme, Qt::CaseInsensitive);
}

bool isNetworkEntry(const QString &value)
{
    return isTcpEntry(value) || isModbusTcpEntry(value);
}

namespace
{

// The two network forms differ in their scheme, their default port and the words that show
// the form.
struct NetworkForm {
    QLatin1String scheme;
    std::optional<quint16> defaultPort;
    QString notThisForm;
    QString noHost;
    QString ipv6;
    // Empty where the form has no words of its own; parseAddress() then takes its general text.
    QString noPort;
};

NetworkForm rawTcpForm()
{
    return {kScheme,
            std::nullopt,
            QCoreApplication::translate("serial", "不是网络端口 (应为 tcp://主机:端口)"),
            QCoreApplication::translate("serial", "缺少主机名或地址 (应为 tcp://主机:端口)"),
            QCoreApplication::translate("serial", "IPv6 地址须写在 [] 内, 如 tcp://[::1]:4001"),
            QCoreApplication::translate("serial", "缺少端口号 (应为 tcp://主机:端口)")};
}

NetworkForm gatewayForm()
{
    return {
        kGatewayScheme,
        kModbusTcpPort,
        QCoreApplication::translate("serial",
                                    "不是 Modbus TCP 网关 (应为 modbus-tcp://主机[:端口])"),
        QCoreApplication::translate("serial", "缺少主机名或地址 (应为 modbus-tcp://主机[:端口])"),
        QCoreApplication::translate("serial", "IPv6 地址须写在 [] 内, 如 modbus-tcp://[::1]:502"),
        QString()};
}

// Checks scheme, host and port in that order, and the first failure decides the message. The host
// is only checked for its form; no name is looked up here.
std::optional<TcpAddress> parseAddress(const QString &value, const NetworkForm &form,
                                       QString *problem)
{
    const auto fail = [problem](const QString &text) -> std::optional<TcpAddress> {
        if (problem)
            *problem = text;
        return std::nullopt;
    };
    const QString trimmed = value.trimmed();
    if (!trimmed.startsWith(form.scheme, Qt::CaseInsensitive))
        return fail(form.notThisForm);
    QString rest = trimmed.mid(form.scheme.size());
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);

    QString host;
    QString portText;
    bool hasPort = false;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return fail(QCoreApplication::translate("serial", "IPv6 地址缺少 \"]\""));
        // For "[::1]:4001" `close` is 4, so the host is the 3 characters "::1" and `after` is
        // ":4001". With nothing after the bracket hasPort is false.
        host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        hasPort = after.startsWith(QLatin1Char(':'));
        if (!after.isEmpty() && !hasPort)
            return fail(QCoreApplication::translate("serial", "地址后应为 \":端口\""));
        portText = after.mid(1);
    } else {
        // The last colon is taken, so an IPv6 address without brackets leaves a colon in the host
        // and is refused: "::1:4001" gives the host "::1".
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        hasPort = colon >= 0;
        host = hasPort ? rest.left(colon) : rest;
        portText = hasPort ? rest.mid(colon + 1) : QString();
        if (host.contains(QLatin1Char(':')))
            return fail(form.ipv6);
    }
    if (host.isEmpty())
        return fail(form.noHost);
    if (host.contains(QLatin1Char('/')) || host.contains(QLatin1Char(' ')))
        return fail(QCoreApplication::translate("serial", "主机名 \"%1\" 无效").arg(host));
    if (!hasPort && form.defaultPort)
        return TcpAddress{host, *form.defaultPort};
    if (!hasPort || portText.isEmpty())
        return fail(form.noPort.isEmpty() ? QCoreApplication::translate("serial", "缺少端口号")
                                          : form.noPort);
    bool ok = false;
    const qlonglong port = portText.toLongLong(&ok);
    // toLongLong() accepts a sign, so "+502" has to be refused separately.
    if (!ok || portText.startsWith(QLatin1Char('+')) || portText.startsWith(QLatin1Char('-')))
        return fail(QCoreApplication::translate("serial", "端口号 \"%1\" 不是整数").arg(portText));
    // The wide type lets 70000 be read and named in the range message; after this check the cast
    // to 16 bits loses nothing.
    if (port < 1 || port > 65535)
        return fail(QCoreApplication::translate("serial", "端口号 %1 超出范围 1..65535").arg(port));
    return TcpAddress{host, static_cast<quint16>(port)};
}

} // namespace

std::optional<TcpAddress> parseTcpAddress(const QString &value, QString *problem)
{
    return parseAddress(value, rawTcpForm(), problem);
}

std::optional<TcpAddress> parseModbusTcpAddress(const QString &value, QString *problem)
{
    return parseAddress(value, gatewayForm(), problem);
}

std::optional<TcpAddress> parseNetworkAddress(const QString &value, QString *problem)
{
    return isModbusTcpEntry(value) ? parseModbusTcpAddress(value, problem)
                                   : parseTcpAddress(value, problem);
}

QString networkEntryText(const QString &value, const TcpAddress &address)
{
    return (isModbusTcpEntry(value) ? QString(kGatewayScheme) : QString(kScheme)) + address.text();
}

QString gatewayToolTip(const TcpAddress &address)
{
    return QCoreApplication::translate(
               "serial", "Modbus TCP 网关 modbus-tcp://%1\n启动时未连接, 按 \"打开\" 时才连接。\n"
                         "波特率是网关串口侧的速率, 只用于计算应答超时; 站地址即单元标识。")
        .arg(address.text());
}

QString networkPortToolTip(const TcpAddress &address)
{
    return QCoreApplication::translate(
               "serial", "网络串口服务器 tcp://%1\n启动时未连接, 按 \"打开\" 时才连接。\n"
                         "波特率, 校验位和停止位由服务器的串口设置决定, 这里的选择不起作用。")
        .arg(address.text());
}

QMap<QString, QString> unresolvedHosts(const QStringList &hosts, const HostLookup &lookup,
                                       std::chrono::milliseconds limit)
{
    struct Wait {
        QMap<QString, QString> problems;
        QStringList open;
        QEventLoop loop;
        // True only while the loop runs, since an answer given at once has no loop to quit.
        bool waiting = false;
    };
    // Shared with the callbacks, which may come after the wait has given up.
    auto wait = std::make_shared<Wait>();
    for (const QString &host : hosts)
        if (!wait->open.contains(host))
            wait->open << host;
    // A lookup may answer at once and remove its host from `open`, so the iteration needs a copy
    // that does not change.
    const QStringList asked = wait->open;
    for (const QString &host : asked) {
        // The callback holds only a weak pointer: an answer after the return finds nothing to lock
        // and is ignored.
        lookup(host, [weak = std::weak_ptr<Wait>(wait), host](const HostLookupResult &r) {
            const auto w = weak.lock();
            // removeOne() fails for a second answer about the same host, so the first one counts.
            if (!w || !w->open.removeOne(host))
                return;
            if (r.addresses.isEmpty())
                w->problems.insert(
                    host, r.error.isEmpty()
                              ? QCoreApplication::translate("serial", "找不到该主机名")
                              : QCoreApplication::translate("serial", "找不到该主机名 (%1)")
                                    .arg(r.error));
            if (w->open.isEmpty() && w->waiting)
                w->loop.quit();
        });
    }
    // Skipped when the answers all came at once or there are no hosts; nothing would then end the
    // loop before the limit.
    if (!wait->open.isEmpty()) {
        QTimer limitTimer;
        limitTimer.setSingleShot(true);
        QObject::connect(&limitTimer, &QTimer::timeout, &wait->loop, &QEventLoop::quit);
        limitTimer.start(limit);
        wait->waiting = true;
        wait->loop.exec();
        wait->waiting = false;
    }
    // Hosts still in `open` had no answer when the timer ended the loop.
    for (const QString &host : std::as_const(wait->open))
        wait->problems.insert(
            host,
            QCoreApplication::translate("serial", "主机名查询超时 (%1 ms)").arg(limit.count()));
    QMap<QString, QString> problems = wait->problems;
    wait->open.clear(); // answers still to come are for nobody
    return problems;
}

// Disabled settings give a default request, whatever delays they hold. Otherwise exactly one of
// the two RTS flags goes with kEnabled. The delays must not be negative, since the casts make them
// unsigned; readPortOptions() accepts 0 to 1000.
Rs485Request rs485Request(const Rs485Settings &settings)
{
    Rs485Request request;
    if (!settings.enabled)
        return request;
    request.flags = Rs485Request::kEnabled | (settings.rtsHighOnSend ? Rs485Request::kRtsOnSend
                                                                     : Rs485Request::kRtsAfterSend);
    request.delayRtsBeforeSendMs = static_cast<std::uint32_t>(settings.delayBefore.count());
    request.delayRtsAfterSendMs = static_cast<std::uint32_t>(settings.delayAfter.count());
    return request;
}

PortOptions readPortOptions(const QSettings &settings, int port, QStringList *problems)
{
    PortOptions options;
    const auto note = [problems](const QString &text) {
        if (problems)
            *problems << text;
    };
    // A missing key gives nothing and keeps the default without a note; a key that is there with
    // an unknown value is noted.
    const auto text = [&settings](const QString &key) {
        const QVariant value = settings.value(key);
        return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
    };

    const QString echoKey = keyOf(port, "echo");
    if (const auto value = text(echoKey)) {
        if (const auto mode = modbus::echoModeFromText(*value))
            options.echo = *mode;
        else
            note(badValue(echoKey, *value,
                          QCoreApplication::translate("serial", "应为 auto, on 或 off")));
    }
    const QString enabledKey = keyOf(port, "rs485");
    if (const auto value = text(enabledKey)) {
        if (const auto flag = flagFromText(*value))
            options.rs485.enabled = *flag;
        else
            note(badValue(enabledKey, *value,
                          QCoreApplication::translate("serial", "应为 true 或 false")));
    }
    // `out` is written only after the range check, so "1001" or "5ms" leaves the delay at its
    // default and adds a text.
    const auto delay = [&](const char *option, std::chrono::milliseconds &out) {
        const QString key = keyOf(port, option);
        const auto value = text(key);
        if (!value)
            return;
        bool ok = false;
        const int ms = value->trimmed().toInt(&ok);
        if (ok && ms >= 0 && ms <= kRs485MaxDelayMs)
            out = std::chrono::milliseconds{ms};
        else
            note(badValue(key, *value,
                          QCoreApplication::translate("serial", "应为 0 到 %1 的整数 (毫秒)")
                              .arg(kRs485MaxDelayMs)));
    };
    delay("rs485DelayBeforeMs", options.rs485.delayBefore);
    delay("rs485DelayAfterMs", options.rs485.delayAfter);
    const QString rtsKey = keyOf(port, "rs485RtsOnSend");
    if (const auto value = text(rtsKey)) {
        const QString word = value->trimmed().toLower();
        // Only these two words count, in any case; "1" or "true" is noted as a bad value and the
        // level stays high.
        if (word == QLatin1String("high") || word == QLatin1String("low"))
            options.rs485.rtsHighOnSend = word == QLatin1String("high");
        else
            note(badValue(rtsKey, *value,
                          QCoreApplication::translate("serial", "应为 high 或 low")));
    }
    return options;
}
