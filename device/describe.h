#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "modbus/outcome.h"

// What a frame on the line means in the module's own terms, for the saved traffic log:
// "读 CH1 实时温度" for a request, "CH1 实时温度 = 23.5 ℃" for its reply.
namespace device
{

// The name of a register of the map ("CH3 K 值", "站地址"), or its address in hex.
QString registerName(std::uint16_t address);

// A request frame (CRC included); empty text for bytes that are no request of the module.
QString describeRequest(const QByteArray &request);

// A received frame, read against the request it answers (empty when there was none). An
// exception names its code; a frame with a wrong CRC, from another station or of another
// function says so.
QString describeReply(const QByteArray &request, const QByteArray &reply);

// What a request's exception means for this module beyond the standard meaning (the reset's
// refusal after its 2 s); empty when it adds nothing.
QString exceptionNote(const QByteArray &request, std::uint8_t code);

// A transaction's outcome in the user's words, with the module's own meaning of an exception.
QString outcomeWords(const modbus::Result &result,
                     modbus::Wording wording = modbus::Wording::Brief);

} // namespace device
