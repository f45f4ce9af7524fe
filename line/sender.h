#pragma once

#include <QLatin1StringView>
#include <QMetaType>
#include <cstdint>

namespace modbus
{

// Who handed a transaction to the line. A FrameEnd request replaces its own sender's last one,
// a sender withdraws only its own, the form's monitor shows the buttons' traffic alone unless
// everything is monitored, and the logs mark every other sender's lines with its label.
enum class Sender : std::uint8_t {
    Nobody, // bytes that came before any request since the port opened
    Buttons,
    Live,
    Scan,
    Profile,
    Cli,
};

// The sender's mark in the logs and the monitor ("live", "scan" ...); the same in every language.
QLatin1StringView senderLabel(Sender sender);

} // namespace modbus

Q_DECLARE_METATYPE(modbus::Sender)
