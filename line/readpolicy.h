#pragma once

#include <cstdint>
#include <vector>

namespace modbus
{

// Stations that refused a block read with an exception: every sender reads them one register per
// request from then on, until blocks are to be tried again or the port is opened again.
class SingleReadPolicy
{
public:
    bool singleReads(std::uint8_t station) const;
    // Returns whether the station was not marked before (the user is told once).
    bool mark(std::uint8_t station);
    void clear(std::uint8_t station);
    void clearAll() { m_stations.clear(); }

private:
    std::vector<std::uint8_t> m_stations;
};

} // namespace modbus
