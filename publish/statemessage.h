#pragma once

#include "live/livecycle.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// One cycle of one station as the plant's subscribers read it, on PREFIX/<station>/state:
// {"station":1,"seq":42,"time":"2026-12-31T12:34:56.789+08:00",
//  "temperatures":[23.5,null,...],"states":["ok","open","no-reply","exception:02",...],
//  "status":"open:CH2 ...","moduleTemperature":31.5}
// "states" and "status" use the CSV log's tokens; "moduleTemperature" is there only when read.
// A subscriber drops a message whose seq it has seen (delivery is at least once).
namespace publish
{

struct StationCycle {
    std::uint8_t station = 0;
    std::uint64_t seq = 0;
    live::Cycle cycle;
    std::optional<std::int16_t> moduleTemperature; // tenths of a degree
};

QByteArray stateMessage(const StationCycle &cycle);

// "ok", "open", "no-reply", "exception:02", "bad-reply".
QString channelToken(const live::ChannelReading &reading);

QByteArray stateTopic(const QString &prefix, std::uint8_t station);
QByteArray onlineTopic(const QString &prefix, std::uint8_t station);

} // namespace publish
