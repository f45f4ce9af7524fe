#include "modbus/collision.h"

#include "modbus/codec.h"

#include <algorithm>

namespace modbus
{

namespace
{

// The length of the reply frame that starts at `at`, CRC included, from its function code;
// 0 when no reply frame can start there.
int replyLengthAt(const QByteArray &bytes, qsizetype at)
{
    if (bytes.size() - at < 5)
        return 0;
    const auto function = static_cast<std::uint8_t>(bytes.at(at + 1));
    if (function & 0x80)
        return 5; // station, function | 0x80, code, CRC
    switch (function) {
    case 0x03:
    case 0x04:
        return 5 + static_cast<std::uint8_t>(bytes.at(at + 2));
    case 0x06:
    case 0x10:
        return 8;
    default:
        return 0;
    }
}

} // namespace

std::vector<std::uint8_t> replyFrameStations(const QByteArray &bytes)
{
    std::vector<std::uint8_t> stations;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const int length = replyLengthAt(bytes, at);
        if (length == 0 || at + length > bytes.size())
            return {};
        const QByteArray frame = bytes.mid(at, length);
        if (!codec::CheckCRC(frame, length))
            return {};
        stations.push_back(static_cast<std::uint8_t>(frame.at(0)));
        at += length;
    }
    return stations;
}

bool repliesFromSeveralStations(const QByteArray &bytes)
{
    const std::vector<std::uint8_t> stations = replyFrameStations(bytes);
    return stations.size() >= 2 &&
           std::any_of(stations.begin(), stations.end(),
                       [&](std::uint8_t s) { return s != stations.front(); });
}

} // namespace modbus
