#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "modbus/outcome.h"

namespace modbus
{

// Counters of the status line, since the port was opened.
struct LineStats {
    int requests = 0;
    int replies = 0;
    int noReplies = 0;
    int crcFaults = 0;
    int exceptions = 0;
    int lineNoise = 0; // transactions that ended on line noise
    // Received bytes dropped beyond what a transaction (or the port when idle) holds.
    std::int64_t droppedBytes = 0;
    std::optional<std::chrono::milliseconds> lastReplyTime;

    // A transaction's outcome; sinceRequest: from its request's last byte to its reply's.
    void count(const Result &result, std::chrono::milliseconds sinceRequest);
};

} // namespace modbus
