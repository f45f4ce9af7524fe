#pragma once

#include <cstdint>
#include <functional>

// A 32-bit millisecond count that wraps, like the system tick count the frame-end rule uses.
using TickSource = std::function<std::uint32_t()>;

// Milliseconds of a steady clock, truncated to 32 bits.
std::uint32_t steadyTickCount();
