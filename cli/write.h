#pragma once

#include "cli/exchange.h"
#include "cli/ledger.h"
#include "cli/unit.h"
#include "device/parameters.h"

#include <vector>

namespace cli
{

// `write PARAM VALUE [CH...]`: all eight channels with one function 16 request where the
// register map has an all-channel write, every other case one function 06 request per channel.
// A write is told done only when the module's reply confirms it.
class WriteCommand : public Unit
{
    Q_OBJECT
public:
    struct Settings {
        device::Param param = device::Param::Temperature;
        std::uint16_t value = 0;   // the register pattern
        std::vector<int> channels; // 0..7, in the order given
        bool allChannels = true;
    };

    WriteCommand(Target target, Settings settings, Ending ending);

    void start() override;
    const WriteLedger *ledger() const override { return &m_ledger; }

private:
    void writeSingles(std::size_t next);
    // What was written, for people and scripts; channel -1 for a module register.
    QJsonObject writtenJson(int channel) const;

    Settings m_settings;
    Ending m_ending;
    Exchange m_exchange;
    WriteLedger m_ledger;
};

} // namespace cli
