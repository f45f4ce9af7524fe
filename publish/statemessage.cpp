/*
 * Turns one station's cycle into the compact JSON text to publish and builds the topics for its
 * state and its online mark. stateMessage() goes through the channels once and adds to both arrays
 * each time, so that the same index in temperatures and states means the same channel. Nothing is
 * kept between calls.
 */
#include "publish/statemessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace publish
{

namespace
{
// For example 235 becomes the text "23.5" and then the number 23.5.
QJsonValue degrees(std::int16_t tenths)
{
    // Through the text, so that 23.5 is written as 23.5 and not as 23.499999999999996.
    return live::temperatureText(tenths).toDouble();
}
} // namespace

QString channelToken(const live::ChannelReading &reading)
{
    switch (reading.state) {
    case live::ChannelState::Ok:
        return QStringLiteral("ok");
    case live::ChannelState::Open:
        return QStringLiteral("open");
    case live::ChannelState::NoReply:
        return QStringLiteral("no-reply");
    case live::ChannelState::Exception:
        // Two hex digits: code 2 gives "exception:02" and code 11 "exception:0B". toUpper()
        // applies to the digits only, so the word stays in small letters.
        return QStringLiteral("exception:") +
               QStringLiteral("%1").arg(reading.exceptionCode, 2, 16, QLatin1Char('0')).toUpper();
    case live::ChannelState::WrongReply:
        return QStringLiteral("bad-reply");
    case live::ChannelState::LineLost:
        return QStringLiteral("line-lost");
    }
    return {};
}

QByteArray stateMessage(const StationCycle &c)
{
    QJsonArray temperatures;
    QJsonArray states;
    for (const live::ChannelReading &r : c.cycle.channels) {
        // The open-sensor mark is no temperature: its state says what it is.
        const bool value = r.temperature && r.state != live::ChannelState::Open;
        // A channel without a value is written as null, not left out, or the later ones would move
        // to a wrong index.
        temperatures.append(value ? degrees(*r.temperature) : QJsonValue(QJsonValue::Null));
        states.append(channelToken(r));
    }
    // QJsonObject sorts its keys, so the order here does not set the order in the text.
    QJsonObject o{{QStringLiteral("station"), int(c.station)},
                  {QStringLiteral("seq"), static_cast<qint64>(c.seq)},
                  {QStringLiteral("time"), live::isoTimeWithOffset(c.cycle.when)},
                  {QStringLiteral("temperatures"), temperatures},
                  {QStringLiteral("states"), states},
                  {QStringLiteral("status"), live::statusToken(c.cycle)}};
    // Without a module temperature the key is absent, unlike a channel's null.
    if (c.moduleTemperature)
        o.insert(QStringLiteral("module_temperature"), degrees(*c.moduleTemperature));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Prefix "plant" and station 7 give "plant/7/state".
QByteArray stateTopic(const QString &prefix, std::uint8_t station)
{
    return QStringLiteral("%1/%2/state").arg(prefix).arg(station).toUtf8();
}

QByteArray onlineTopic(const QString &prefix, std::uint8_t station)
{
    return QStringLiteral("%1/%2/online").arg(prefix).arg(station).toUtf8();
}

} // namespace publish
