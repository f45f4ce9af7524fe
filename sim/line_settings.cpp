#include "sim/line_settings.h"

// termios2 lives in the kernel's headers, which clash with <termios.h>: keep this file apart.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim
{

std::optional<LineSettings> readLineSettings(int fd)
{
    struct termios2 t {
    };
    if (ioctl(fd, TCGETS2, &t) != 0)
        return std::nullopt;
    // The kernel fills c_ospeed for classic Bxxx rates too.
    return LineSettings{static_cast<int>(t.c_ospeed), (t.c_cflag & CSTOPB) != 0};
}

bool setRawLine(int fd, const LineSettings &settings)
{
    struct termios2 t {
    };
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | CBAUD | CBAUDEX | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER;
    if (settings.twoStopBits)
        t.c_cflag |= CSTOPB;
    t.c_cflag &= ~(CIBAUD);
    t.c_cflag |= BOTHER << IBSHIFT;
    t.c_ispeed = static_cast<speed_t>(settings.baud);
    t.c_ospeed = static_cast<speed_t>(settings.baud);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
}

std::chrono::microseconds lineTime(long long bytes, int baud, int stopBitsCode)
{
    if (baud <= 0)
        return std::chrono::microseconds{0};
    // In half bits, so that 1.5 stop bits stays exact.
    const long long halfBitsPerChar = 2 * (1 + 8) + (stopBitsCode == 0   ? 2
                                                     : stopBitsCode == 1 ? 3
                                                                         : 4);
    const long long den = 2LL * baud;
    return std::chrono::microseconds{(bytes * halfBitsPerChar * 1'000'000LL + den - 1) / den};
}

} // namespace sim
