#pragma once

#include "device/registers.h"
#include "line/sender.h"
#include "modbus/outcome.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace modbus
{
class LineScheduler;
} // namespace modbus

// Reads of a register of all eight channels, and of the six module registers 0x001E..0x0023,
// for the windows beyond the form. A module that refuses a block read with an exception is
// read one register per request from then on (for that port and station).
namespace device
{

// The per-channel registers, by their base address (reg::kTemperatureBase ...).
enum class ChannelRegister : std::uint16_t {
    Temperature = reg::kTemperatureBase,
    Resistance = reg::kResistanceBase,
    SensorType = reg::kSensorTypeBase,
    Enable = reg::kEnableBase,
    Offset = reg::kOffsetBase,
    B = reg::kBBase,
    K = reg::kKBase,
};

enum class Field;
// The block of a profile's channel field (Field::K -> ChannelRegister::K).
ChannelRegister channelRegister(Field field);

// Function 03 of `count` registers from `address`, CRC included.
QByteArray readRequest(std::uint8_t station, std::uint16_t address, std::uint16_t count);
// Length of the reply to it, CRC included.
constexpr int readReplyLength(int count)
{
    return 5 + 2 * count;
}
// Function 06 and function 16 (each register its own value), CRC included.
QByteArray writeRequest(std::uint8_t station, std::uint16_t address, std::uint16_t value);
QByteArray writeBlockRequest(std::uint8_t station, std::uint16_t address,
                             const std::vector<std::uint16_t> &values);

// The module's reply confirms this write: function 06 echoes the register and its value,
// function 16 names the first register and the count (the station may differ for station 0).
bool writeConfirmed(const QByteArray &request, const QByteArray &reply);

// The register values of a function 03 reply of `count` registers; none when it is not one.
std::optional<std::vector<std::uint16_t>> readValues(const QByteArray &reply, int count);

// One channel's value of a read of all eight: missing when that channel's read had no value.
struct ChannelValue {
    std::optional<std::uint16_t> raw;
    // Temperatures: "23.5", or "错误" for the sensor-fault mark -2048, as the single read shows.
    QString text;
};
using ChannelValues = std::array<ChannelValue, reg::kChannelCount>;

// The text of one channel register's value: temperatures as the single read shows them,
// offsets signed, sensor types by name, enable as the enable list says, the rest unsigned.
QString channelValueText(ChannelRegister which, std::uint16_t raw);

// The six module registers in address order: station, baud code, module temperature, ID,
// stop-bits code, parity code.
struct ModuleValues {
    std::uint16_t station = 0;
    std::uint16_t baudCode = 0;
    std::int16_t moduleTemperature = 0; // tenths of a degree
    std::uint16_t id = 0;
    std::uint16_t stopCode = 0;
    std::uint16_t parityCode = 0;
};

// The outcome of a read of all eight or of the module registers: the last transaction's
// result decides (Reply only when every register was read).
struct BlockOutcome {
    bool ok = false;
    QString error; // for people (outcomeWords): 无应答, the exception's name, 应答错误 ...
    int exceptionCode = 0;
    // The transaction that decided: its kind is what code decides by, never `error`.
    modbus::Result result;
    modbus::Outcome kind() const { return result.outcome; }
};

// Reads through the line scheduler, with the fallback to single reads (remembered by the
// scheduler, so every sender falls back once a station has refused). One reader per sender.
class BlockReader : public QObject
{
    Q_OBJECT
public:
    BlockReader(modbus::LineScheduler *scheduler, modbus::Sender sender, QObject *parent = nullptr);
    ~BlockReader() override;

    void readChannels(std::uint8_t station, ChannelRegister which,
                      std::function<void(const ChannelValues &, const BlockOutcome &)> done);
    void
    readModule(std::uint8_t station,
               std::function<void(const std::optional<ModuleValues> &, const BlockOutcome &)> done);
    // Withdraws what this reader has queued; no handler of it runs afterwards.
    void cancel();

private:
    struct Job;
    void start(std::shared_ptr<Job> job);
    void readSingle(std::shared_ptr<Job> job);
    void submit(QByteArray request, int replyLength,
                std::function<void(const modbus::Result &)> done);

    modbus::LineScheduler *m_scheduler;
    modbus::Sender m_sender;
    int m_generation = 0;
    QList<int> m_ids;
};

} // namespace device
