/*
 * Gives each sender its fixed, untranslated mark; Nobody leaves the switch and gets an empty view,
 * which prints as no text.
 */
#include "line/sender.h"

namespace modbus
{

QLatin1StringView senderLabel(Sender sender)
{
    switch (sender) {
    case Sender::Nobody:
        break;
    case Sender::Buttons:
        return QLatin1StringView("buttons");
    case Sender::Live:
        return QLatin1StringView("live");
    case Sender::Scan:
        return QLatin1StringView("scan");
    case Sender::Profile:
        return QLatin1StringView("profile");
    case Sender::Cli:
        return QLatin1StringView("cli");
    }
    return {};
}

} // namespace modbus
