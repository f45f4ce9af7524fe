#pragma once

#include "line/sender.h"

#include "modbus/outcome.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace modbus
{
class LineScheduler;
} // namespace modbus

// A channel's offset corrected against a reference temperature: the channel read several
// times, the new offset computed, written with the single offset write, read back and proved
// by reading the channel again. For the window and the command-line program.
namespace device
{

// The form's stated range of the offset, in its 0.01 degree steps.
inline constexpr int kOffsetMin = -1000;
inline constexpr int kOffsetMax = 1000;
// Readings that spread wider than this (max - min) are no ground for a correction.
inline constexpr double kMaxSpread = 0.5;
// After the correction the mean must be this close to the reference.
inline constexpr double kTolerance = 0.1;
inline constexpr int kDefaultReads = 10;
inline constexpr int kMaxReads = 1000;

enum class CalibrationFault {
    None,
    Unstable,    // spread over kMaxSpread: nothing may be written
    OutOfRange,  // the offset would leave kOffsetMin..kOffsetMax
    SensorFault, // a reading was the sensor-fault mark
    Failed,      // a transaction had no reply, an exception or a wrong reply (see failure)
    Cancelled,
};

struct Readings {
    std::vector<double> values; // degrees
    double mean = 0;
    double spread = 0; // max - min
};

// The mean and the spread of the readings.
Readings summarise(std::vector<double> values);
// present + (reference - mean) x 100, rounded to the offset's step; none beyond the range.
std::optional<int> correctedOffset(int present, double reference, double mean);

struct CalibrationMeasure {
    std::uint8_t station = 0;
    int channel = 0; // 0..7
    double reference = 0;
    Readings readings;
    std::optional<int> offsetBefore;
    std::optional<int> offsetAfter; // the proposed offset, when there is one in range
    CalibrationFault fault = CalibrationFault::None;
    modbus::Result failure;
    bool writable() const { return fault == CalibrationFault::None && offsetAfter.has_value(); }
};

enum class CalibrationVerdict {
    Within,    // the mean is now within kTolerance of the reference
    Outside,   // closer, but not within
    MovedAway, // further from the reference than before: the module does not add the offset so
    Failed,    // the write, the read-back or a reading failed (see failure)
};

struct CalibrationCheck {
    CalibrationMeasure before;
    bool written = false;
    std::optional<int> readBack; // the offset register after the write
    Readings readings;           // the channel after the write
    CalibrationVerdict verdict = CalibrationVerdict::Failed;
    CalibrationFault fault = CalibrationFault::None;
    modbus::Result failure;
};

// Words for the window and the CLI alike: temperatures to 0.01 degree, offsets in their steps.
QString degreesText(double degrees);
// Why nothing may be written, or what failed; empty when the measure is writable.
QString measureWords(const CalibrationMeasure &measure);
// How the correction came out.
QString checkWords(const CalibrationCheck &check);

class CalibrationSession : public QObject
{
    Q_OBJECT
public:
    static constexpr modbus::Sender kSender = modbus::Sender::Calibration;

    explicit CalibrationSession(modbus::LineScheduler *scheduler, QObject *parent = nullptr);
    ~CalibrationSession() override;

    // Between two readings of the channel (the live view's period by default).
    void setPeriod(std::chrono::milliseconds period) { m_period = period; }
    std::chrono::milliseconds period() const { return m_period; }

    // The present offset, then `reads` readings of the channel.
    void measure(std::uint8_t station, int channel, double reference, int reads = kDefaultReads);
    // Writes the last measure's new offset, reads it back and reads the channel again. Only
    // after a measure that is writable(); false (nothing sent) otherwise.
    bool write();
    // Writes the offset the channel had before the last write, and reads it back.
    bool restore();
    void cancel();
    bool running() const { return m_state != State::Idle; }
    const std::optional<CalibrationMeasure> &lastMeasure() const { return m_measure; }

signals:
    // A reading came (done of total, none yet at 0), for a window that shows it at once.
    void reading(int done, int total, double value);
    void measured(const device::CalibrationMeasure &measure);
    void checked(const device::CalibrationCheck &check);
    // The old offset is back (read back equal), or the transaction that failed.
    void restored(bool ok, int offset, const modbus::Result &failure);

private:
    enum class State { Idle, Measuring, Writing, Restoring };

    void readOffset(std::function<void(std::optional<int>, const modbus::Result &)> done);
    void readChannel(
        int reads,
        std::function<void(const Readings &, CalibrationFault, const modbus::Result &)> done);
    void readOne();
    void writeOffset(int value, std::function<void(bool, const modbus::Result &)> done);
    void submit(QByteArray request, int replyLength,
                std::function<void(const modbus::Result &)> done);
    void finishMeasure(CalibrationFault fault, const modbus::Result &failure = {});
    void finishCheck(CalibrationVerdict verdict, CalibrationFault fault,
                     const modbus::Result &failure = {});

    modbus::LineScheduler *m_scheduler;
    QTimer *m_next;
    std::chrono::milliseconds m_period{1000};
    State m_state = State::Idle;
    int m_generation = 0;
    int m_pendingId = 0;
    std::optional<CalibrationMeasure> m_measure;
    CalibrationCheck m_check;
    // The readings in progress.
    int m_readsWanted = 0;
    std::vector<double> m_values;
    QElapsedTimer m_sinceRead;
    std::function<void(const Readings &, CalibrationFault, const modbus::Result &)> m_readingsDone;
};

} // namespace device

Q_DECLARE_METATYPE(device::CalibrationMeasure)
Q_DECLARE_METATYPE(device::CalibrationCheck)
