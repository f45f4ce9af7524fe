#include "line/linestats.h"

namespace modbus
{

void LineStats::count(const Result &result, std::chrono::milliseconds sinceRequest)
{
    switch (result.outcome) {
    case Outcome::Reply:
        // A request that expects no reply has its Reply with none: nothing came.
        if (!result.reply.isEmpty()) {
            ++replies;
            lastReplyTime = sinceRequest;
        }
        break;
    case Outcome::Exception:
        ++exceptions;
        break;
    case Outcome::WrongReply:
        if (result.fault == ReplyFault::Crc)
            ++crcFaults;
        if (result.fault == ReplyFault::LineNoise)
            ++lineNoise;
        break;
    case Outcome::NoReply:
        ++noReplies;
        break;
    case Outcome::Pending:
    case Outcome::Withdrawn:
    case Outcome::LineClosed:
    case Outcome::LineLost:
        break;
    }
}

} // namespace modbus
