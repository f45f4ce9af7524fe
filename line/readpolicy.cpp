/*
 * Keeps a list of stations without duplicates: mark searches it through singleReads and adds only
 * a station not found there.
 */
#include "line/readpolicy.h"

#include <algorithm>

namespace modbus
{

bool SingleReadPolicy::singleReads(std::uint8_t station) const
{
    return std::find(m_stations.begin(), m_stations.end(), station) != m_stations.end();
}

bool SingleReadPolicy::mark(std::uint8_t station)
{
    if (singleReads(station))
        return false;
    m_stations.push_back(station);
    return true;
}

void SingleReadPolicy::clear(std::uint8_t station)
{
    // Clearing an unmarked station changes nothing.
    std::erase(m_stations, station);
}

} // namespace modbus
