#pragma once

#include <chrono>
#include <optional>

// The speed and frame shape the far end of a terminal has set, read and set through the
// kernel's termios2 calls so that rates outside the classic table are seen as they are.
namespace sim
{

struct LineSettings {
    int baud = 0;
    bool twoStopBits = false;
    friend bool operator==(const LineSettings &, const LineSettings &) = default;
};

// The output speed and stop bits of the terminal behind fd (either side of a pseudo-terminal).
std::optional<LineSettings> readLineSettings(int fd);

// Raw 8-bit mode at the given speed and stop bits; false with errno set on failure.
bool setRawLine(int fd, const LineSettings &settings);

// Time the bytes take on a line: 1 start bit, 8 data bits and the stop bits per character.
// stopBitsCode is the module's code: 0 for 1, 1 for 1.5, 2 for 2 stop bits.
std::chrono::microseconds lineTime(long long bytes, int baud, int stopBitsCode);

} // namespace sim
