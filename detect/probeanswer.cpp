#include "detect/probeanswer.h"

#include "modbus/codec.h"
#include "modbus/collision.h"
#include "modbus/echo.h"
#include "modbus/outcome.h"

#include <cstdint>

namespace detect
{

QByteArray portProbe()
{
    return codec::buildFrame(QStringLiteral("00 03 00 00 00 05")).value_or(QByteArray());
}

ProbeAnswer probeAnswer(const QByteArray &probe, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return ProbeAnswer::Silent;
    // An adapter's echo of the probe is nobody's answer; what follows it may be one.
    const std::optional<QByteArray> afterEcho = modbus::probeAnswer(probe, bytes);
    if (!afterEcho)
        return ProbeAnswer::Silent;
    const QByteArray &received = *afterEcho;
    if (probe.size() >= 2 && probe.at(0) == 0 && modbus::repliesFromSeveralStations(received))
        return ProbeAnswer::Collision;
    if (probe.size() < 2 || received.size() < 5 ||
        !codec::CheckCRC(received, static_cast<int>(received.size())))
        return ProbeAnswer::Garbled;
    const auto asked = static_cast<std::uint8_t>(probe.at(0));
    const auto from = static_cast<std::uint8_t>(received.at(0));
    if (asked != 0 && from != asked)
        return ProbeAnswer::Garbled;
    const auto function = static_cast<std::uint8_t>(probe.at(1));
    const auto answered = static_cast<std::uint8_t>(received.at(1));
    // Station, function | 0x80, exception code, CRC.
    if (answered == (function | 0x80)) {
        if (received.size() != 5)
            return ProbeAnswer::Garbled;
        // A gateway's own exception: no module spoke.
        const auto code = static_cast<std::uint8_t>(received.at(2));
        return code == modbus::kGatewayPathUnavailable || code == modbus::kGatewayTargetNoAnswer
                   ? ProbeAnswer::Silent
                   : ProbeAnswer::Exception;
    }
    if (answered != function)
        return ProbeAnswer::Garbled;
    // A read reply carries its byte count in its third byte.
    if (function == 0x03 && received.size() != 5 + static_cast<std::uint8_t>(received.at(2)))
        return ProbeAnswer::Garbled;
    return ProbeAnswer::Module;
}

} // namespace detect
