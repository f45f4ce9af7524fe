/*
 * Turns a profile into JSON text and back. On the way out, objects are put together as text so
 * that their keys keep a chosen order. On the way in, the text passes the JSON parser first, then
 * a scan for repeated keys that relies on valid JSON, then checks of the format, the version and
 * the top keys. After these the module's and the channels' cells are read one by one into a new
 * profile, each through setProfileValue(). The first fault ends the reading, and the part-filled
 * profile is dropped.
 */
#include "device/profilefile.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace device
{

namespace
{

// The same strings stand in the key lists below and in profileToJson(), so a changed key must
// change in all three places, or the reader refuses what the writer writes.
const char *jsonKey(Field field)
{
    switch (field) {
    case Field::SensorType:
        return "type_code";
    case Field::Enable:
        return "enable";
    case Field::K:
        return "k";
    case Field::B:
        return "b";
    case Field::Offset:
        return "offset";
    case Field::Station:
        return "station";
    case Field::Baud:
        return "baud_code";
    case Field::Parity:
        return "parity_code";
    case Field::StopBits:
        return "stop_code";
    case Field::Id:
        return "id";
    case Field::ModuleTemperature:
        return "module_temperature";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can point out a new Field that has no key.
    return "";
}

// Keys of each object, in the order the file lists them.
const QStringList kTopKeys{"format", "version", "saved", "module", "channels"};
const QStringList kModuleKeys{"id",          "station",   "baud_code",
                              "parity_code", "stop_code", "module_temperature"};
// "ch" and "type" belong to no Field: parseProfile() reads them itself, and readCell() takes the
// other five.
const QStringList kChannelKeys{"ch", "type_code", "type", "enable", "k", "b", "offset"};

// Without this check a misspelt optional key, such as "module_temp" for "module_temperature",
// would be lost silently, since readCell() accepts that the cell is absent.
std::optional<QString> unknownKey(const QJsonObject &object, const QStringList &known,
                                  const QString &where)
{
    for (const QString &key : object.keys())
        if (!known.contains(key))
            return QCoreApplication::translate("device", "%1有未知的键\"%2\"").arg(where, key);
    return std::nullopt;
}

// A JSON number that is a whole number; none for anything else.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    // A number in quotes, such as "3", is a string and gives none.
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // Infinity equals its own floor, hence the finite check. Up to 1e15 a double holds whole
    // numbers exactly (that ends at 2^53, about 9e15), so the cast loses nothing: 9600.0 gives
    // 9600, 1.5 gives none.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 1e15)
        return std::nullopt;
    return static_cast<qint64>(d);
}

// Reads one cell from its key of `object`; the error names where it is.
bool readCell(const QJsonObject &object, Profile &profile, Cell cell, const QString &where,
              QString *error)
{
    const QString key = QString::fromLatin1(jsonKey(cell.field));
    const QJsonValue value = object.value(key);
    // A key whose value is null is not undefined: it goes on to the type checks and fails there,
    // even for the optional cells.
    if (value.isUndefined()) {
        if (!isCompared(cell.field))
            return true; // the ID and the module temperature are recorded where known
        *error = QCoreApplication::translate("device", "%1缺少\"%2\"").arg(where, key);
        return false;
    }
    qint64 number = 0;
    QString why;
    // The file holds enable as a JSON boolean, so the numbers 0 and 1 are refused although the
    // register value is one of them.
    if (cell.field == Field::Enable) {
        if (!value.isBool()) {
            *error =
                QCoreApplication::translate("device", "%1的\"enable\"必须是true或false").arg(where);
            return false;
        }
        number = value.toBool() ? 1 : 0;
    } else if (cell.field == Field::ModuleTemperature) {
        // Degrees with one decimal, as a read shows it.
        if (!value.isDouble() || !std::isfinite(value.toDouble())) {
            *error = QCoreApplication::translate("device", "%1的\"%2\"必须是数字").arg(where, key);
            return false;
        }
        // Tenths, as the profile holds them: 23.5 becomes 235. A decimal fraction times ten can
        // land just beside the whole number, which a plain cast would cut off. A second decimal is
        // rounded: 23.57 becomes 236.
        number = std::llround(value.toDouble() * 10.0);
    } else if (const std::optional<qint64> whole = wholeNumber(value)) {
        number = *whole;
    } else {
        // Not a number, or not whole: the same message as a value out of range, which names
        // what is accepted (no value passes the check of the smallest 64-bit number).
        Profile scratch;
        setProfileValue(scratch, cell, std::numeric_limits<qint64>::min(), &why);
        *error = QCoreApplication::translate("device", "%1的\"%2\"：%3").arg(where, key, why);
        return false;
    }
    // The range check and the store are one step; a refused value leaves the profile as it was.
    if (!setProfileValue(profile, cell, number, &why)) {
        *error = QCoreApplication::translate("device", "%1的\"%2\"：%3").arg(where, key, why);
        return false;
    }
    return true;
}

} // namespace

namespace
{

using Members = std::vector<std::pair<const char *, QJsonValue>>;

// One JSON value as text; the document does the escaping and the number forms.
QByteArray jsonText(const QJsonValue &value)
{
    // A document holds an array or an object, not a bare value, so the value is wrapped in an
    // array and the brackets are cut off again: 23.5 becomes [23.5], and mid(1, 4) gives 23.5.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// An object on one line with its keys in the given order (QJsonObject would sort them).
QByteArray objectLine(const Members &members)
{
    // Keys go in without escaping, so they must be plain names like those of jsonKey().
    QByteArrayList parts;
    for (const auto &[key, value] : members)
        parts << '"' + QByteArray(key) + "\": " + jsonText(value);
    return '{' + parts.join(", ") + '}';
}

} // namespace

// Writes `saved`, not profile.saved. The time is first converted to a fixed offset from UTC,
// because Qt::ISODate writes a local time without its offset; milliseconds are not written.
QByteArray profileToJson(const Profile &profile, const QDateTime &saved)
{
    const ModuleSettings &m = profile.module;
    Members module;
    // An unknown value is left out instead of written as null, which readCell() would refuse.
    if (m.id)
        module.emplace_back("id", int(*m.id));
    module.emplace_back("station", int(m.station));
    module.emplace_back("baud_code", int(m.baudCode));
    module.emplace_back("parity_code", int(m.parityCode));
    module.emplace_back("stop_code", int(m.stopCode));
    // Degrees in the file, tenths in the profile: 235 is written as 23.5, and readCell()
    // multiplies it back.
    if (m.moduleTemperature)
        module.emplace_back("module_temperature", *m.moduleTemperature / 10.0);

    QByteArrayList channels;
    for (int ch = 0; ch < reg::kChannelCount; ++ch) {
        const ChannelSettings &c = profile.channels[ch];
        // Channels count from 1 in the file and from 0 in the array. "type" repeats the code as a
        // name, and parseProfile() refuses a file where the two disagree.
        channels << "        " +
                        objectLine({{"ch", ch + 1},
                                    {"type_code", int(c.typeCode)},
                                    {"type", displayText({Field::SensorType, ch}, c.typeCode)},
                                    {"enable", c.enable},
                                    {"k", int(c.k)},
                                    {"b", int(c.b)},
                                    {"offset", int(c.offset)}});
    }

    // In the order people read it: what the file is, when, the module, then the channels.
    const QString when = saved.toOffsetFromUtc(saved.offsetFromUtc()).toString(Qt::ISODate);
    // The pieces from jsonText() and objectLine() are JSON already; only the outer layout and its
    // commas are made here. The channels come last, so no comma follows them.
    QByteArray text = "{\n";
    text += "    \"format\": " + jsonText(QString::fromLatin1(kProfileFormat)) + ",\n";
    text += "    \"version\": " + jsonText(kProfileVersion) + ",\n";
    text += "    \"saved\": " + jsonText(when) + ",\n";
    text += "    \"module\": " + objectLine(module) + ",\n";
    text += "    \"channels\": [\n" + channels.join(",\n") + "\n    ]\n";
    text += "}\n";
    return text;
}

namespace
{

// QJsonDocument keeps the last of two equal keys and says nothing, so a file could hold an
// offset twice and show one while the other is written. The text is valid JSON when this runs.
std::optional<QString> duplicateKey(const QByteArray &json)
{
    // Each object has its own set, so "k" may stand in all eight channels but only once in each.
    // In {"k":1,"k":2} the brace opens a set, the first "k" enters it, the comma makes the next
    // string a key again, and the second "k" is found there and returned.
    std::vector<std::optional<QSet<QString>>> open; // one per object; none for an array
    bool keyNext = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        switch (json.at(i)) {
        case '{':
            open.emplace_back(QSet<QString>());
            keyNext = true;
            break;
        case '[':
            open.emplace_back(std::nullopt);
            keyNext = false;
            break;
        case '}':
        case ']':
            if (!open.empty())
                open.pop_back();
            keyNext = false;
            break;
        case ',':
            // A comma announces a key only inside an object; in an array the next string is a
            // value.
            keyNext = !open.empty() && open.back().has_value();
            break;
        case '"': {
            qsizetype end = i + 1;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. As `i` then moves to the closing quote, braces and commas inside strings
            // never reach the switch.
            while (end < json.size() && json.at(end) != '"')
                end += json.at(end) == '\\' ? 2 : 1;
            if (keyNext && !open.empty() && open.back()) {
                // Escapes decoded as the parser does: "off\u0073et" is "offset" too.
                const QByteArray token = '[' + json.mid(i, end - i + 1) + ']';
                const QString key = QJsonDocument::fromJson(token).array().at(0).toString();
                if (open.back()->contains(key))
                    return key;
                open.back()->insert(key);
                // The string after the colon is the key's value and must not be taken for another
                // key.
                keyNext = false;
            }
            i = end;
            break;
        }
        default:
            break;
        }
    }
    return std::nullopt;
}

} // namespace

ProfileParse parseProfile(const QByteArray &json)
{
    auto fault = [](const QString &message) { return ProfileParse{std::nullopt, message}; };

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fault(QCoreApplication::translate("device", "不是JSON文件：%1（第%2个字符）")
                         .arg(parseError.errorString())
                         .arg(parseError.offset));
    // Runs on the raw text, since `doc` no longer shows that a key was repeated.
    if (const std::optional<QString> key = duplicateKey(json))
        return fault(QCoreApplication::translate("device", "配置文件中同一处的键\"%1\"出现了两次")
                         .arg(*key));
    if (!doc.isObject())
        return fault(
            QCoreApplication::translate("device", "不是TQM5516配置文件：JSON的最外层不是对象"));
    const QJsonObject top = doc.object();
    // A missing "format", or one that is not a string, reads as an empty string and ends here too.
    if (top.value("format").toString() != QLatin1String(kProfileFormat))
        return fault(
            QCoreApplication::translate("device", "不是TQM5516配置文件：\"format\"不是\"%1\"")
                .arg(QLatin1String(kProfileFormat)));
    const std::optional<qint64> version = wholeNumber(top.value("version"));
    if (!version)
        return fault(QCoreApplication::translate("device", "配置文件缺少版本号\"version\""));
    // Compared before the key names, so that a file of another version is reported as such and not
    // as one with unknown keys.
    if (*version != kProfileVersion)
        return fault(
            QCoreApplication::translate("device", "配置文件版本%1不受支持（本工具读取版本%2）")
                .arg(*version)
                .arg(kProfileVersion));
    if (const auto unknown =
            unknownKey(top, kTopKeys, QCoreApplication::translate("device", "配置文件")))
        return fault(*unknown);

    Profile profile;
    const QJsonValue saved = top.value("saved");
    if (!saved.isString())
        return fault(QCoreApplication::translate("device", "配置文件缺少保存时间\"saved\""));
    // Reads times with or without milliseconds.
    profile.saved = QDateTime::fromString(saved.toString(), Qt::ISODateWithMs);
    if (!profile.saved.isValid())
        return fault(
            QCoreApplication::translate("device", "保存时间\"saved\"不是ISO 8601日期时间：%1")
                .arg(saved.toString()));

    const QJsonValue moduleValue = top.value("module");
    if (!moduleValue.isObject())
        return fault(QCoreApplication::translate("device", "配置文件缺少模块参数\"module\""));
    const QJsonObject module = moduleValue.toObject();
    const QString moduleWhere = QCoreApplication::translate("device", "模块参数");
    if (const auto unknown = unknownKey(module, kModuleKeys, moduleWhere))
        return fault(*unknown);
    QString error;
    // Channel -1 marks a module cell. Values go straight into `profile`, but fault() returns none,
    // so no caller sees a part-filled one.
    for (Field f : kModuleFields)
        if (!readCell(module, profile, {f, -1}, moduleWhere, &error))
            return fault(error);

    const QJsonValue channelsValue = top.value("channels");
    if (!channelsValue.isArray())
        return fault(QCoreApplication::translate("device", "配置文件缺少通道参数\"channels\""));
    const QJsonArray channels = channelsValue.toArray();
    // Exactly eight entries, each numbered 1 to 8 and none twice, means that every channel is
    // given. Their order in the file is free.
    if (channels.size() != reg::kChannelCount)
        return fault(
            QCoreApplication::translate("device", "通道参数必须正好有%1个通道，文件中有%2个")
                .arg(reg::kChannelCount)
                .arg(channels.size()));
    QSet<int> seen;
    for (qsizetype i = 0; i < channels.size(); ++i) {
        const QString entry = QCoreApplication::translate("device", "通道参数第%1项").arg(i + 1);
        if (!channels.at(i).isObject())
            return fault(QCoreApplication::translate("device", "%1不是对象").arg(entry));
        const QJsonObject o = channels.at(i).toObject();
        const std::optional<qint64> ch = wholeNumber(o.value("ch"));
        if (!ch || *ch < 1 || *ch > reg::kChannelCount)
            return fault(QCoreApplication::translate("device", "%1的\"ch\"必须是1到%2之间的整数")
                             .arg(entry)
                             .arg(reg::kChannelCount));
        // The range check above comes first, so the cast to int cannot overflow.
        if (seen.contains(int(*ch)))
            return fault(QCoreApplication::translate("device", "通道CH%1出现了两次").arg(*ch));
        seen.insert(int(*ch));
        const int channel = int(*ch) - 1;
        const QString where = QStringLiteral("CH%1").arg(*ch);
        if (const auto unknown = unknownKey(o, kChannelKeys, where))
            return fault(*unknown);
        for (Field f : kChannelFields)
            if (!readCell(o, profile, {f, channel}, where, &error))
                return fault(error);
        // The name is for people; when given it must be the code's, or the file contradicts
        // itself.
        const QJsonValue type = o.value("type");
        if (!type.isUndefined()) {
            const QString name =
                displayText({Field::SensorType, channel}, profile.channels[channel].typeCode);
            // For a value that is not a string toString() is empty, so a number does not match the
            // name; toVariant() lets the message still show it.
            if (type.toString() != name)
                return fault(
                    QCoreApplication::translate("device", "%1的类型名\"%2\"与类型代码%3（%4）不符")
                        .arg(where, type.toVariant().toString())
                        .arg(profile.channels[channel].typeCode)
                        .arg(name));
        }
    }
    return {profile, {}};
}

} // namespace device
