#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <optional>

// The TQM5516 register map, request kinds and code tables. Both the tool and the simulator
// take every address, key and code from here.
namespace reg
{

inline constexpr int kChannelCount = 8;

// Per-channel holding registers: base + channel index (0..7).
inline constexpr std::uint16_t kTemperatureBase = 0x0028; // signed, 0.1 degC; -2048 = sensor fault
inline constexpr std::uint16_t kSensorTypeBase = 0x00DC;
inline constexpr std::uint16_t kOffsetBase = 0x01F4; // signed, 0.01 degC
inline constexpr std::uint16_t kEnableBase = 0x0258;
inline constexpr std::uint16_t kBBase = 0x05F0;
inline constexpr std::uint16_t kKBase = 0x0604;
inline constexpr std::uint16_t kResistanceBase = 0x0668;

// The blocks that take one function 16 write of all eight channels: type, enable, B and K.
// The offsets have none; they are written one register per request (function 06).
inline constexpr bool hasAllChannelWrite(std::uint16_t base)
{
    return base == kSensorTypeBase || base == kEnableBase || base == kBBase || base == kKBase;
}

// Module-wide holding registers.
inline constexpr std::uint16_t kDigitalInputs = 0x0008;
inline constexpr std::uint16_t kStationAddress = 0x001E;
inline constexpr std::uint16_t kBaudCode = 0x001F;
inline constexpr std::uint16_t kModuleTemperature = 0x0020;
inline constexpr std::uint16_t kId = 0x0021;
inline constexpr std::uint16_t kStopBitsCode = 0x0022;
inline constexpr std::uint16_t kParityCode = 0x0023;
inline constexpr std::uint16_t kRestart = 0x0025;
inline constexpr std::uint16_t kCommReset = 0x0109;

// Values the module expects in the restart and the communication-reset registers.
inline constexpr std::uint16_t kRestartKey = 0x55AA;
inline constexpr std::uint16_t kResetKey = 0xA55A;

inline constexpr std::int16_t kTemperatureFault = -2048;

// Kinds of the outstanding request (CmdType): which decoder handles the reply.
namespace kind
{
inline constexpr int Write = 0;
inline constexpr int Temperature = 2;
inline constexpr int K = 3;
inline constexpr int B = 4;
inline constexpr int Offset = 5;
inline constexpr int Resistance = 6;
inline constexpr int CommReset = 7;
inline constexpr int ModuleTemperature = 8;
inline constexpr int StationAddress = 9;
inline constexpr int BaudRate = 10;
inline constexpr int SensorType = 20;
inline constexpr int Enable = 21;
inline constexpr int Id = 30;
inline constexpr int DigitalInputs = 31;
inline constexpr int StopBits = 50;
inline constexpr int Parity = 51;
} // namespace kind

// Sensor types in the order of the type list; the module knows them by code.
struct SensorType {
    const char *name;
    std::uint8_t code;
};
inline constexpr std::array<SensorType, 13> kSensorTypes{{
    {"PT100", 0x00},
    {"PT1000", 0x01},
    {"K", 0x10},
    {"J", 0x11},
    {"R", 0x12},
    {"S", 0x13},
    {"T", 0x14},
    {"E", 0x15},
    {"B", 0x16},
    {"N", 0x17},
    {"+-100mV", 0x23},
    {"RES", 0x1E},
    {"NTC", 0x1F},
}};

// Module baud-rate codes are positions of this list; 0 means the code names no usable rate.
inline constexpr std::array<int, 12> kModuleBaudRates{0,     0,     1200,  2400,  4800,  9600,
                                                      19200, 38400, 43000, 56000, 57600, 115200};
inline constexpr int kModuleBaud43000Code = 8;
inline constexpr int kModuleBaud9600Code = 5;

// Entries of the module's line-setting lists; the position in a list is the code on the line.
// Words among them are source texts of context "device"; the others are data.
// The baud list shows kUnsupportedBaud where kModuleBaudRates holds 0.
inline constexpr const char *kUnsupportedBaud = QT_TRANSLATE_NOOP("device", "不支持");
inline constexpr std::array<const char *, 3> kParityNames{"NONE", "ODD", "EVEN"};
inline constexpr std::array<const char *, 3> kStopBitsNames{"1.0", "1.5", "2.0"};

// Channel enable list: the position is the register value.
inline constexpr std::array<const char *, 2> kEnableNames{QT_TRANSLATE_NOOP("device", "关闭"),
                                                          QT_TRANSLATE_NOOP("device", "开启")};

// Communication defaults a reset restores.
inline constexpr int kDefaultAddress = 1;
inline constexpr int kDefaultBaudCode = kModuleBaud9600Code;
inline constexpr int kDefaultParityCode = 0;
inline constexpr int kDefaultStopBitsCode = 0;

} // namespace reg
