/*
 * Runs a channel's offset correction as chains of requests, each step started by the answer to the
 * one before. measure() reads the offset and then the temperatures and leaves its proposal in
 * m_measure; write() sends that proposal, reads it back and measures again into m_check; restore()
 * needs a confirmed write in m_check. The temperature readings of both measure() and write() go
 * through readChannel(), which shares m_values and m_readingsDone, so m_state lets one run go at a
 * time. A run ends by going back to Idle and emitting measured, checked or restored, also when it
 * is cancelled.
 */
#include "session/calibration.h"

#include "session/runrequest.h"

#include "device/describe.h"
#include "device/registers.h"
#include "line/linescheduler.h"
#include "session/blockread.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace device
{

namespace
{

// A comparison of tenths against hundredths must not fail on the last bit of a double.
constexpr double kEpsilon = 1e-9;

// The offsets lie side by side from the base, one register per channel; measure() has already
// limited the channel to the valid range.
std::uint16_t offsetRegister(int channel)
{
    return static_cast<std::uint16_t>(reg::kOffsetBase + channel);
}

} // namespace

Readings summarise(std::vector<double> values)
{
    Readings r;
    r.values = std::move(values);
    // Without readings the mean and the spread stay 0; going on would divide by zero and
    // dereference end iterators.
    if (r.values.empty())
        return r;
    r.mean = std::accumulate(r.values.begin(), r.values.end(), 0.0) / double(r.values.size());
    const auto [low, high] = std::minmax_element(r.values.begin(), r.values.end());
    r.spread = *high - *low;
    return r;
}

std::optional<int> correctedOffset(int present, double reference, double mean)
{
    // Degrees times 100 are offset steps: with offset 20, reference 25.0 and mean 24.7 the new
    // offset is 20 + 30 = 50. A reference that is not a number gives none, as lround() has no
    // defined result for it.
    const double corrected = double(present) + (reference - mean) * 100.0;
    if (!std::isfinite(corrected))
        return std::nullopt;
    const long rounded = std::lround(corrected);
    // The range is tested after rounding: 1000.4 becomes 1000 and passes, 1000.6 becomes 1001 and
    // is refused.
    if (rounded < kOffsetMin || rounded > kOffsetMax)
        return std::nullopt;
    return static_cast<int>(rounded);
}

QString degreesText(double degrees)
{
    return QString::number(degrees, 'f', 2);
}

QString measureWords(const CalibrationMeasure &m)
{
    switch (m.fault) {
    case CalibrationFault::None:
        return {};
    case CalibrationFault::Unstable:
        return QCoreApplication::translate("calibration",
                                           "读数不稳定: 波动 %1 ℃, 超过 %2 ℃. 请等温度稳定后再测量")
            .arg(degreesText(m.readings.spread), degreesText(kMaxSpread));
    case CalibrationFault::OutOfRange:
        return QCoreApplication::translate("calibration",
                                           "所需的偏移超出 %1 到 %2 (0.01 ℃) 的范围: 不写入")
            .arg(kOffsetMin)
            .arg(kOffsetMax);
    case CalibrationFault::SensorFault:
        return QCoreApplication::translate("calibration", "传感器故障 (开路): 无法校准");
    case CalibrationFault::Failed:
        return QCoreApplication::translate("calibration", "读取失败: %1")
            .arg(device::outcomeWords(m.failure, modbus::Wording::Detailed));
    case CalibrationFault::Cancelled:
        return QCoreApplication::translate("calibration", "已取消");
    }
    return {};
}

QString checkWords(const CalibrationCheck &c)
{
    const double reference = c.before.reference;
    const QString mean = degreesText(c.readings.mean);
    const QString off = degreesText(std::abs(c.readings.mean - reference));
    switch (c.verdict) {
    case CalibrationVerdict::Within:
        return QCoreApplication::translate("calibration",
                                           "校准完成: 平均值 %1 ℃, 与参考温度相差 %2 ℃ (允许 %3 ℃)")
            .arg(mean, off, degreesText(kTolerance));
    case CalibrationVerdict::Outside:
        return QCoreApplication::translate("calibration",
                                           "平均值 %1 ℃, 与参考温度仍相差 %2 ℃ (超过 %3 ℃)")
            .arg(mean, off, degreesText(kTolerance));
    case CalibrationVerdict::MovedAway:
        return QCoreApplication::translate(
                   "calibration",
                   "平均值 %1 ℃ 离参考温度更远了: 模块没有按预期加上偏移. 可以恢复原偏移 %2")
            .arg(mean)
            .arg(c.before.offsetBefore.value_or(0));
    case CalibrationVerdict::Failed:
        break;
    }
    // The order of these tests matters, since a refused write, a differing read-back and a failed
    // reading can share the fault Failed. `written` and then `readBack` tell them apart; a
    // read-back that gave no value falls through to the last text.
    if (c.fault == CalibrationFault::Cancelled)
        return c.written ? QCoreApplication::translate("calibration", "已取消 (新偏移已写入)")
                         : QCoreApplication::translate("calibration", "已取消");
    if (!c.written)
        return QCoreApplication::translate("calibration", "写入失败: %1")
            .arg(device::outcomeWords(c.failure, modbus::Wording::Detailed));
    if (c.readBack && c.before.offsetAfter && *c.readBack != *c.before.offsetAfter)
        return QCoreApplication::translate("calibration", "回读的偏移 %1 与写入的 %2 不同")
            .arg(*c.readBack)
            .arg(*c.before.offsetAfter);
    if (c.fault == CalibrationFault::SensorFault)
        return QCoreApplication::translate("calibration", "传感器故障 (开路): 无法校验");
    return QCoreApplication::translate("calibration", "新偏移已写入, 但校验读取失败: %1")
        .arg(device::outcomeWords(c.failure, modbus::Wording::Detailed));
}

CalibrationSession::CalibrationSession(modbus::LineScheduler *scheduler, QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_next(new QTimer(this))
{
    // Lets the two types travel as signal arguments through queued connections.
    qRegisterMetaType<device::CalibrationMeasure>();
    qRegisterMetaType<device::CalibrationCheck>();
    m_next->setSingleShot(true);
    connect(m_next, &QTimer::timeout, this, &CalibrationSession::readOne);
}

CalibrationSession::~CalibrationSession()
{
    if (m_pendingId)
        m_scheduler->cancel(m_pendingId);
}

void CalibrationSession::submit(QByteArray request, int replyLength,
                                std::function<void(const modbus::Result &)> done)
{
    modbus::Transaction t;
    t.request = std::move(request);
    t.expectedReplyLength = replyLength;
    t.sender = kSender;
    // m_pendingId is handed over with the request because cancel() and the destructor use it to
    // withdraw what is still open.
    submitForRun(*m_scheduler, std::move(t), m_generation, m_pendingId, std::move(done));
}

void CalibrationSession::readOffset(
    std::function<void(std::optional<int>, const modbus::Result &)> done)
{
    const CalibrationMeasure &m = *m_measure;
    submit(readRequest(m.station, offsetRegister(m.channel), 1), readReplyLength(1),
           [done = std::move(done)](const modbus::Result &result) {
               const auto values = readValues(result.reply, 1);
               if (!result.ok() || !values) {
                   done(std::nullopt, result);
                   return;
               }
               // The offset is signed: 0xFFCE is -50. writeOffset() makes the opposite cast.
               done(static_cast<std::int16_t>(values->front()), result);
           });
}

void CalibrationSession::readChannel(
    int reads, std::function<void(const Readings &, CalibrationFault, const modbus::Result &)> done)
{
    // At least one reading is taken, so a run that ends without a fault has a mean to work with.
    m_readsWanted = std::clamp(reads, 1, kMaxReads);
    m_values.clear();
    m_readingsDone = std::move(done);
    emit reading(0, m_readsWanted, 0.0);
    readOne();
}

void CalibrationSession::readOne()
{
    const CalibrationMeasure &m = *m_measure;
    // Started before the request, so the period runs from one request to the next and not from the
    // reply. With 1000 ms and a reply after 300 ms the timer waits 700 ms; a reply slower than the
    // period is followed at once.
    m_sinceRead.start();
    submit(readRequest(m.station, static_cast<std::uint16_t>(reg::kTemperatureBase + m.channel), 1),
           readReplyLength(1), [this](const modbus::Result &result) {
               const auto values = readValues(result.reply, 1);
               if (!result.ok() || !values) {
                   m_readingsDone(summarise(m_values), CalibrationFault::Failed, result);
                   return;
               }
               const auto tenths = static_cast<std::int16_t>(values->front());
               // Tested before the division by ten, or the fault mark would enter the mean as a
               // temperature.
               if (tenths == reg::kTemperatureFault) {
                   m_readingsDone(summarise(m_values), CalibrationFault::SensorFault, result);
                   return;
               }
               m_values.push_back(double(tenths) / 10.0);
               emit reading(static_cast<int>(m_values.size()), m_readsWanted, m_values.back());
               if (static_cast<int>(m_values.size()) >= m_readsWanted) {
                   m_readingsDone(summarise(m_values), CalibrationFault::None, result);
                   return;
               }
               const auto left = m_period.count() - m_sinceRead.elapsed();
               m_next->start(std::chrono::milliseconds(std::max<qint64>(0, left)));
           });
}

void CalibrationSession::measure(std::uint8_t station, int channel, double reference, int reads)
{
    // A refused call changes nothing and emits no signal, so a caller must not wait for
    // measured().
    if (running() || channel < 0 || channel >= reg::kChannelCount)
        return;
    ++m_generation;
    m_state = State::Measuring;
    // A fresh record drops the earlier proposal, so write() can't send it once a new measure has
    // begun.
    m_measure = CalibrationMeasure{};
    m_measure->station = station;
    m_measure->channel = channel;
    m_measure->reference = reference;
    readOffset([this, reads](std::optional<int> offset, const modbus::Result &result) {
        if (!offset) {
            finishMeasure(CalibrationFault::Failed, result);
            return;
        }
        m_measure->offsetBefore = offset;
        readChannel(reads, [this](const Readings &readings, CalibrationFault fault,
                                  const modbus::Result &result) {
            m_measure->readings = readings;
            if (fault != CalibrationFault::None) {
                finishMeasure(fault, result);
                return;
            }
            // Computed even when the readings turn out unstable, so a value here does not by
            // itself permit a write; writable() looks at the fault as well.
            m_measure->offsetAfter =
                correctedOffset(*m_measure->offsetBefore, m_measure->reference, readings.mean);
            // Spread comes before range: a mean of unsteady readings says little about the offset
            // really needed.
            if (readings.spread > kMaxSpread + kEpsilon)
                finishMeasure(CalibrationFault::Unstable);
            else if (!m_measure->offsetAfter)
                finishMeasure(CalibrationFault::OutOfRange);
            else
                finishMeasure(CalibrationFault::None);
        });
    });
}

void CalibrationSession::finishMeasure(CalibrationFault fault, const modbus::Result &failure)
{
    // Idle is set before the signal, so a slot on measured() can call write() directly.
    m_state = State::Idle;
    m_measure->fault = fault;
    m_measure->failure = failure;
    emit measured(*m_measure);
}

void CalibrationSession::writeOffset(int value,
                                     std::function<void(bool, const modbus::Result &)> done)
{
    const CalibrationMeasure &m = *m_measure;
    const QByteArray request =
        writeRequest(m.station, offsetRegister(m.channel), static_cast<std::uint16_t>(value));
    // A reply to function 06 is as long as its request, 8 bytes with the CRC. The handler keeps a
    // copy of the request to compare the echo with.
    submit(request, 8, [request, done = std::move(done)](const modbus::Result &result) {
        done(result.ok() && writeConfirmed(request, result.reply), result);
    });
}

bool CalibrationSession::write()
{
    if (running() || !m_measure || !m_measure->writable())
        return false;
    ++m_generation;
    m_state = State::Writing;
    m_check = CalibrationCheck{};
    // A copy, so that the check keeps the old offset and the old mean it is judged against.
    m_check.before = *m_measure;
    const int value = *m_measure->offsetAfter;
    writeOffset(value, [this, value](bool confirmed, const modbus::Result &result) {
        if (!confirmed) {
            finishCheck(CalibrationVerdict::Failed, CalibrationFault::Failed, result);
            return;
        }
        m_check.written = true;
        readOffset([this, value](std::optional<int> offset, const modbus::Result &result) {
            m_check.readBack = offset;
            // A differing offset ends the run as Failed although the transaction itself went well;
            // readBack, stored just above, lets checkWords() name both numbers.
            if (!offset || *offset != value) {
                finishCheck(CalibrationVerdict::Failed, CalibrationFault::Failed, result);
                return;
            }
            // As many readings as the measure took, so the two means rest on equal numbers.
            readChannel(static_cast<int>(m_check.before.readings.values.size()),
                        [this](const Readings &readings, CalibrationFault fault,
                               const modbus::Result &result) {
                            m_check.readings = readings;
                            if (fault != CalibrationFault::None) {
                                finishCheck(CalibrationVerdict::Failed, fault, result);
                                return;
                            }
                            const double reference = m_check.before.reference;
                            const double before =
                                std::abs(m_check.before.readings.mean - reference);
                            const double after = std::abs(readings.mean - reference);
                            // Within is tested first, so a channel that goes from 0.02 to 0.08
                            // degrees off still passes. The margin is needed because 25.1 - 25.0
                            // comes out slightly above 0.1 in doubles. From 0.3 off before, 0.2 is
                            // Outside and 0.4 MovedAway; an unchanged distance counts as Outside.
                            if (after <= kTolerance + kEpsilon)
                                finishCheck(CalibrationVerdict::Within, CalibrationFault::None);
                            else if (after > before + kEpsilon)
                                finishCheck(CalibrationVerdict::MovedAway, CalibrationFault::None);
                            else
                                finishCheck(CalibrationVerdict::Outside, CalibrationFault::None);
                        });
        });
    });
    return true;
}

void CalibrationSession::finishCheck(CalibrationVerdict verdict, CalibrationFault fault,
                                     const modbus::Result &failure)
{
    m_state = State::Idle;
    m_check.verdict = verdict;
    m_check.fault = fault;
    m_check.failure = failure;
    emit checked(m_check);
}

bool CalibrationSession::restore()
{
    // `written` is set by a confirmed write and cleared by a successful restore, so a second
    // restore() in a row is refused.
    if (running() || !m_check.written || !m_check.before.offsetBefore)
        return false;
    ++m_generation;
    m_state = State::Restoring;
    const int value = *m_check.before.offsetBefore;
    writeOffset(value, [this, value](bool confirmed, const modbus::Result &result) {
        if (!confirmed) {
            m_state = State::Idle;
            emit restored(false, value, result);
            return;
        }
        readOffset([this, value](std::optional<int> offset, const modbus::Result &result) {
            m_state = State::Idle;
            // An echo alone is not enough: the register must read back as the old value. If it
            // does not, `written` stays set and restore() can be called again.
            const bool back = offset && *offset == value;
            if (back)
                m_check.written = false;
            emit restored(back, value, result);
        });
    });
    return true;
}

void CalibrationSession::cancel()
{
    if (!running())
        return;
    // Kept because m_state is Idle before the signal goes out, and the signal depends on which run
    // was stopped.
    const State was = m_state;
    ++m_generation;
    // Between two readings the run is held by the timer and not by a request, so withdrawing the
    // request alone would let the next reading start.
    m_next->stop();
    if (m_pendingId)
        m_scheduler->cancel(m_pendingId);
    m_pendingId = 0;
    m_state = State::Idle;
    if (was == State::Measuring) {
        m_measure->readings = summarise(m_values);
        m_measure->fault = CalibrationFault::Cancelled;
        emit measured(*m_measure);
    } else if (was == State::Writing) {
        m_check.readings = summarise(m_values);
        m_check.verdict = CalibrationVerdict::Failed;
        m_check.fault = CalibrationFault::Cancelled;
        emit checked(m_check);
    } else {
        // The offset reported is the one that was to be restored, not one read from the module.
        emit restored(false, m_check.before.offsetBefore.value_or(0), modbus::Result{});
    }
}

} // namespace device
