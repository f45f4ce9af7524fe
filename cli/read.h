#pragma once

#include "cli/exchange.h"
#include "cli/unit.h"
#include "device/parameters.h"
#include "session/blockread.h"

#include <vector>

namespace cli
{

// `read PARAM [CH...]`: all eight channels with one block read (the reader falls back to single
// reads where the module refuses blocks), a list of channels or a module register one by one.
class ReadCommand : public Unit
{
    Q_OBJECT
public:
    struct Settings {
        device::Param param = device::Param::Temperature;
        std::vector<int> channels; // 0..7, in the order given
        bool allChannels = true;
    };

    ReadCommand(Target target, Settings settings, Ending ending);

    void start() override;

private:
    void readSingles(std::size_t next);
    void print(int channel, std::uint16_t raw);

    Settings m_settings;
    Ending m_ending;
    Exchange m_exchange;
    device::BlockReader m_reader;
};

} // namespace cli
