#pragma once

#include "device/registers.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// A module's configuration as a profile: the cells of the configuration table, their names and
// texts, and the profile and register values they hold. Its file, compare, apply plan and
// record are the files beside it (profilefile, profilecompare, applyplan, record). Plain data
// and plain functions: no widgets and no port, so that the window and the command-line program
// share them.
namespace device
{

// The unicast station addresses a module can be given (0 is the broadcast address).
inline constexpr int kFirstStation = 1;
inline constexpr int kLastStation = 247;

// One configurable channel: the register values, as a read shows them.
struct ChannelSettings {
    std::uint8_t typeCode = 0; // a code of reg::kSensorTypes
    bool enable = true;
    std::uint16_t k = 0;     // 16-bit pattern
    std::uint16_t b = 0;     // 16-bit pattern
    std::int16_t offset = 0; // hundredths of a degree
    friend bool operator==(const ChannelSettings &, const ChannelSettings &) = default;
};

struct ModuleSettings {
    std::uint16_t station = reg::kDefaultAddress;
    std::uint16_t baudCode = reg::kDefaultBaudCode;
    std::uint16_t parityCode = reg::kDefaultParityCode;
    std::uint16_t stopCode = reg::kDefaultStopBitsCode;
    // Recorded only: never compared and never written.
    std::optional<std::uint16_t> id;
    std::optional<std::int16_t> moduleTemperature; // tenths of a degree
    friend bool operator==(const ModuleSettings &, const ModuleSettings &) = default;
};

struct Profile {
    ModuleSettings module;
    std::array<ChannelSettings, reg::kChannelCount> channels{};
    QDateTime saved; // from the file; invalid for a profile never saved
    friend bool operator==(const Profile &, const Profile &) = default;
};

// The cells of the configuration table.
enum class Field {
    SensorType, // per channel
    Enable,
    K,
    B,
    Offset,
    Station, // module
    Baud,
    Parity,
    StopBits,
    Id,
    ModuleTemperature,
};
inline constexpr std::array<Field, 5> kChannelFields{Field::SensorType, Field::Enable, Field::K,
                                                     Field::B, Field::Offset};
inline constexpr std::array<Field, 6> kModuleFields{Field::Station, Field::Baud,
                                                    Field::Parity,  Field::StopBits,
                                                    Field::Id,      Field::ModuleTemperature};
inline constexpr int kCellCount =
    static_cast<int>(kChannelFields.size()) * reg::kChannelCount + int(kModuleFields.size());

struct Cell {
    Field field = Field::SensorType;
    int channel = -1; // 0..7 for the channel fields, -1 for the module's
    friend auto operator<=>(const Cell &, const Cell &) = default;
};

bool isChannelField(Field field);
// Station, rate, parity and stop bits: written only on request, last.
bool isLineSetting(Field field);
// Everything but the ID and the module temperature.
bool isCompared(Field field);

// Every cell: the channel fields channel by channel in kChannelFields order, then the module's.
std::vector<Cell> allCells();
// 0 .. kCellCount-1, in allCells() order.
int cellIndex(Cell cell);
// The holding register of the cell.
std::uint16_t cellRegister(Cell cell);
// The base address of a channel field's block of eight registers.
std::uint16_t fieldBase(Field field);

// "类型", "使能", "K值", "B值", "偏移值", "站地址", "波特率", "校验位", "停止位", "ID", "模块温度".
QString fieldName(Field field);
// "CH3 K值", "站地址".
QString cellName(Cell cell);
// A register value as the table shows it: the type's name, 开启/关闭, "-1.50 ℃ (-150)" for an
// offset, "9600" for a rate code, "23.5 ℃" for the module temperature ...; a value a list
// lacks shows as "未知(n)".
QString displayText(Cell cell, std::uint16_t raw);
// What a cell's register value means, as the form's decoders read it: for the list cells (type,
// enable, rate, parity, stop bits) the code of the low byte (a rate code of 43000 as 9600's),
// none when the list lacks it; the other cells their register as it is. Profiles store this,
// and compare and verify judge by it.
std::optional<std::uint16_t> cellCode(Cell cell, std::uint16_t raw);

// Register values of a module cell by cell; a cell without a value was not (yet) read.
class Snapshot
{
public:
    std::optional<std::uint16_t> value(Cell cell) const { return m_values[cellIndex(cell)]; }
    void set(Cell cell, std::uint16_t raw) { m_values[cellIndex(cell)] = raw; }
    void clear(Cell cell) { m_values[cellIndex(cell)].reset(); }
    // Every compared cell has a value (the ID and the module temperature may be missing).
    bool complete() const;
    friend bool operator==(const Snapshot &, const Snapshot &) = default;

private:
    std::array<std::optional<std::uint16_t>, kCellCount> m_values{};
};

// The profile's values (its ID and module temperature where it has them).
Snapshot snapshotOf(const Profile &profile);
// The profile of a complete read. None when a compared cell is missing or holds a value that no
// profile can hold (a type code the table lacks, an enable value other than 0 and 1, ...);
// `error` then names the first such cell.
std::optional<Profile> profileOf(const Snapshot &snapshot, QString *error = nullptr);

// The profile's value of a cell as the module holds it (K and B their pattern, the offset its
// two's complement); none for an ID or module temperature the profile lacks.
std::optional<std::uint16_t> profileValue(const Profile &profile, Cell cell);

// The check of a value typed into a cell or given by a file: the same ranges and messages as
// the main window (device/inputs.h); list cells take a code of their list. `error` names the
// range; nothing is set then.
bool setProfileValue(Profile &profile, Cell cell, qint64 value, QString *error);

} // namespace device
