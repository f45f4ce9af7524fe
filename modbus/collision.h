#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

// Several modules answering one request to station 0: on a line that keeps their replies
// apart, the bytes held are back-to-back frames, each with a right CRC, from different
// stations. (Replies that overlap on the wire garble into a CRC fault, which alone is no sign.)
namespace modbus
{

// The stations of the reply frames that make up the bytes, in order, when the bytes are
// nothing but whole CRC-right reply frames (exceptions, reads by their byte count, writes);
// empty otherwise.
std::vector<std::uint8_t> replyFrameStations(const QByteArray &bytes);

// Two or more such frames, from at least two stations.
bool repliesFromSeveralStations(const QByteArray &bytes);

} // namespace modbus
