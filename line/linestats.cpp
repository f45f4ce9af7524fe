#include "line/linestats.h"

namespace modbus
{

void LineStats::count(const Result &result, std::chrono::milliseconds sinceRequest)
{
    // A request that expects no reply has its Reply with none: nothing came.
    if (result.outcome == Outcome::Reply && !result.reply.isEmpty()) {
        ++replies;
        lastReplyTime = sinceRequest;
    } else if (result.outcome == Outcome::Exception) {
        ++exceptions;
    } else if (result.outcome == Outcome::NoReply) {
        ++noReplies;
    } else if (result.outcome == Outcome::WrongReply && result.fault == ReplyFault::Crc) {
        ++crcFaults;
    } else if (result.outcome == Outcome::WrongReply && result.fault == ReplyFault::LineNoise) {
        ++lineNoise;
    }
}

} // namespace modbus
