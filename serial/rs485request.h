#pragma once

#include <cstdint>

// What the serial layer asks a driver that runs the transmitter enable itself: the fields of
// Linux's struct serial_rs485 that the setting decides. The flag bits are the kernel's.
struct Rs485Request {
    static constexpr std::uint32_t kEnabled = 1u << 0;      // SER_RS485_ENABLED
    static constexpr std::uint32_t kRtsOnSend = 1u << 1;    // SER_RS485_RTS_ON_SEND
    static constexpr std::uint32_t kRtsAfterSend = 1u << 2; // SER_RS485_RTS_AFTER_SEND
    std::uint32_t flags = 0;
    std::uint32_t delayRtsBeforeSendMs = 0;
    std::uint32_t delayRtsAfterSendMs = 0;
    friend bool operator==(const Rs485Request &, const Rs485Request &) = default;
};
