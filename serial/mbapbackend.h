#pragma once

#include "serial/portoptions.h"
#include "serial/serialbackend.h"

#include <chrono>
#include <memory>

// A Modbus TCP gateway as a line below the serial calls, so that everything above keeps
// speaking RTU: each RTU request goes out as an MBAP frame (a transaction identifier of its
// own, protocol 0, the station as the unit identifier, the PDU without its CRC), and the
// gateway's reply to it comes back as the RTU frame a module would have sent. A reply to an
// earlier request is late and a frame with a header fault is wrong: both are set aside
// (takeUnmatched), never among the bytes received. The rate set stands for the gateway's serial
// side: kept and reported, it changes nothing on the wire.
std::unique_ptr<SerialBackend> makeModbusTcpBackend(HostLookup lookup);

namespace mbapline
{
// An ADU that stops before its length field's end, with no byte for this long, is cut short.
inline constexpr std::chrono::milliseconds kCutShort{200};
// Identifiers of earlier requests whose replies count as late rather than wrong.
inline constexpr int kEarlierKept = 16;
} // namespace mbapline
