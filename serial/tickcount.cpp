/*
 * Cuts a steady clock's milliseconds to 32 bits, so the count wraps about every 49.7 days.
 */
#include "serial/tickcount.h"

#include <chrono>

std::uint32_t steadyTickCount()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}
