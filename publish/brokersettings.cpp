/*
 * Turns the broker's address and the credentials file into checked settings. Both parsers work
 * alike: they return early with only the error text set, and fill in the result after the last
 * check has passed. The address supplies host, port, TLS and topic prefix; user, password and CA
 * file are left for the caller to add.
 */
#include "publish/brokersettings.h"

#include "base/readfile.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace publish
{

namespace
{
// A user name and a password fit in far less; anything bigger is not a credentials file.
constexpr qint64 kCredentialsLimit = 4096;
constexpr std::uint16_t kMqttPort = 1883;
constexpr std::uint16_t kMqttsPort = 8883;

} // namespace

QString BrokerSettings::url() const
{
    return QStringLiteral("%1://%2:%3/%4")
        .arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), host)
        .arg(port)
        .arg(prefix);
}

ParsedUrl parseBrokerUrl(const QString &text)
{
    ParsedUrl parsed;
    // Strict mode makes a malformed address invalid instead of quietly repairing it.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"mqtt" && scheme != u"mqtts") || url.host().isEmpty()) {
        parsed.error =
            QCoreApplication::translate(
                "publish",
                "不是 MQTT 服务器地址: '%1' (应为 mqtt://主机[:端口]/前缀 或 mqtts://...)")
                .arg(text);
        return parsed;
    }
    // Unlike the other messages, this one does not quote the address, because the password is in
    // it.
    if (!url.userInfo().isEmpty()) {
        parsed.error = QCoreApplication::translate(
            "publish", "用户名和密码不能写在地址里, 请用 --mqtt-credentials 文件");
        return parsed;
    }
    if (url.hasQuery() || url.hasFragment()) {
        parsed.error =
            QCoreApplication::translate("publish", "MQTT 地址不能带 ? 或 #: '%1'").arg(text);
        return parsed;
    }
    BrokerSettings s;
    s.tls = scheme == u"mqtts";
    s.host = url.host();
    // The default applies only when the address names no port; an explicit 0 reaches the range
    // check, which also keeps the cast below lossless.
    const int port = url.port(s.tls ? kMqttsPort : kMqttPort);
    if (port < 1 || port > 65535) {
        parsed.error =
            QCoreApplication::translate("publish", "MQTT 端口应为 1..65535: '%1'").arg(text);
        return parsed;
    }
    s.port = static_cast<std::uint16_t>(port);
    QString prefix = url.path(QUrl::FullyDecoded);
    // One slash goes at each end: "/plant/line1/" becomes "plant/line1". A second one stays and
    // shows up as an empty level.
    if (prefix.startsWith(u'/'))
        prefix.remove(0, 1);
    if (prefix.endsWith(u'/'))
        prefix.chop(1);
    const QStringList levels = prefix.split(u'/');
    const bool emptyLevel =
        std::any_of(levels.begin(), levels.end(), [](const QString &l) { return l.isEmpty(); });
    if (prefix.isEmpty() || emptyLevel || prefix.contains(u'+') || prefix.contains(u'#')) {
        parsed.error =
            QCoreApplication::translate(
                "publish",
                "MQTT 地址需要主题前缀, 不含 + # 和空的一级: '%1' (例如 mqtt://主机/plant/line1)")
                .arg(text);
        return parsed;
    }
    s.prefix = prefix;
    parsed.settings = s;
    return parsed;
}

ReadCredentials readCredentialsFile(const QString &path)
{
    ReadCredentials read;
    const base::ReadResult file = base::readSmallFile(path, kCredentialsLimit);
    if (!file.contents) {
        read.error = QCoreApplication::translate("publish", "无法读取凭据文件 %1: %2")
                         .arg(path, file.reason);
        return read;
    }
    QStringList lines = QString::fromUtf8(*file.contents).split(u'\n');
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast(); // the last line's end
    for (QString &line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    // "user\n" leaves one line and is refused, while "user\n\n" leaves two and means an empty
    // password. Spaces are not trimmed, so they belong to the name or the password.
    if (lines.size() < 2 || lines[0].isEmpty()) {
        read.error =
            QCoreApplication::translate("publish", "凭据文件 %1 应为两行: 第一行用户名, 第二行密码")
                .arg(path);
        return read;
    }
    // Blank lines after the password are tolerated. The size check above is what makes begin() + 2
    // valid.
    const bool extra =
        std::any_of(lines.begin() + 2, lines.end(), [](const QString &l) { return !l.isEmpty(); });
    if (extra) {
        read.error =
            QCoreApplication::translate("publish", "凭据文件 %1 应为两行: 第一行用户名, 第二行密码")
                .arg(path);
        return read;
    }
    read.credentials = Credentials{lines[0], lines[1]};
    return read;
}

} // namespace publish
