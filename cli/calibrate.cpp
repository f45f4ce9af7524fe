/*
 * Corrects the offset of one channel against a reference temperature. start() begins the first
 * round of readings, measured() judges them and either ends the command or notes the new offset in
 * the ledger and has the session write it. checked() then gets the result of the write and of the
 * second round, and ends the command. Both handlers build their JSON from the same base object, so
 * a refused measurement and a finished correction share their first keys.
 */
#include "cli/calibrate.h"

#include "cli/invocation.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace cli
{

namespace
{

// Failed shares the last return with any value outside the enumeration, so the key is never empty.
QString verdictKey(device::CalibrationVerdict verdict)
{
    switch (verdict) {
    case device::CalibrationVerdict::Within:
        return QStringLiteral("within");
    case device::CalibrationVerdict::Outside:
        return QStringLiteral("outside");
    case device::CalibrationVerdict::MovedAway:
        return QStringLiteral("moved_away");
    case device::CalibrationVerdict::Failed:
        break;
    }
    return QStringLiteral("failed");
}

QString faultKey(device::CalibrationFault fault)
{
    switch (fault) {
    case device::CalibrationFault::None:
        return QStringLiteral("none");
    case device::CalibrationFault::Unstable:
        return QStringLiteral("unstable");
    case device::CalibrationFault::OutOfRange:
        return QStringLiteral("out_of_range");
    case device::CalibrationFault::SensorFault:
        return QStringLiteral("sensor_fault");
    case device::CalibrationFault::Failed:
        return QStringLiteral("failed");
    case device::CalibrationFault::Cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

// Degrees as the words show them, to 0.01.
double rounded(double degrees)
{
    // For example 25.346 becomes 2534.6, is rounded to 2535 and goes out as 25.35. Halves go away
    // from zero.
    return std::round(degrees * 100.0) / 100.0;
}

} // namespace

CalibrateCommand::CalibrateCommand(Target target, Settings settings, Ending ending)
    : m_target(std::move(target)), m_settings(settings), m_ending(std::move(ending)),
      m_session(std::make_unique<device::CalibrationSession>(m_target.scheduler))
{
    connect(m_session.get(), &device::CalibrationSession::reading, this,
            [this](int done, int total, double value) {
                // A report with no reading done yet carries no value worth telling.
                if (done > 0)
                    m_ending.out().note(QCoreApplication::translate("cli", "CH%1 读数 %2/%3: %4 ℃")
                                            .arg(m_settings.channel + 1)
                                            .arg(done)
                                            .arg(total)
                                            .arg(device::degreesText(value)));
            });
    connect(m_session.get(), &device::CalibrationSession::measured, this,
            &CalibrateCommand::measured);
    connect(m_session.get(), &device::CalibrationSession::checked, this,
            &CalibrateCommand::checked);
}

CalibrateCommand::~CalibrateCommand() = default;

void CalibrateCommand::start()
{
    m_session->measure(m_target.station, m_settings.channel, m_settings.reference,
                       m_settings.reads);
}

// The offsets are put in only when they are known. A measurement that broke off early therefore
// lacks the keys, and a script has to test for them.
QJsonObject CalibrateCommand::json(const device::CalibrationMeasure &m) const
{
    QJsonObject object{{QStringLiteral("command"), QStringLiteral("calibrate")},
                       {QStringLiteral("channel"), m.channel + 1},
                       {QStringLiteral("reference"), m.reference},
                       {QStringLiteral("mean"), rounded(m.readings.mean)},
                       {QStringLiteral("spread"), rounded(m.readings.spread)},
                       {QStringLiteral("fault"), faultKey(m.fault)}};
    if (m.offsetBefore)
        object.insert(QStringLiteral("offset_before"), *m.offsetBefore);
    if (m.offsetAfter)
        object.insert(QStringLiteral("offset_after"), *m.offsetAfter);
    return object;
}

// Three ways on: a failed exchange ends with the exit code of that failure and no JSON, unusable
// readings end as refused with the JSON telling why, and a writable result goes on to the write.
void CalibrateCommand::measured(const device::CalibrationMeasure &m)
{
    if (!m.writable()) {
        if (m.fault == device::CalibrationFault::Failed) {
            m_ending.fail(
                exitCodeFor(m.failure),
                failureText(m.failure,
                            QCoreApplication::translate("cli", "读取 CH%1").arg(m.channel + 1),
                            m_target));
            return;
        }
        if (m_ending.out().json())
            m_ending.out().result(QString(), json(m));
        m_ending.fail(kModuleRefused, device::measureWords(m));
        return;
    }
    // Both offsets are taken without a test here and below, so writable() must hold only when both
    // are known.
    m_ending.out().note(
        QCoreApplication::translate("cli", "平均值 %1 ℃, 波动 %2 ℃; 偏移 %3 -> %4 (0.01 ℃)")
            .arg(device::degreesText(m.readings.mean), device::degreesText(m.readings.spread))
            .arg(*m.offsetBefore)
            .arg(*m.offsetAfter));
    // Entered before the write starts, so that an interruption in between still finds the offset
    // listed as sent.
    m_ledger.sent(
        QCoreApplication::translate("cli", "CH%1 偏移 %2").arg(m.channel + 1).arg(*m.offsetAfter));
    m_session->write();
}

void CalibrateCommand::checked(const device::CalibrationCheck &c)
{
    // Depends on the write alone: a correction that went in but did not help is still confirmed in
    // the ledger.
    if (c.written)
        m_ledger.confirm();
    QJsonObject object = json(c.before);
    object.insert(QStringLiteral("verdict"), verdictKey(c.verdict));
    if (c.readBack)
        object.insert(QStringLiteral("read_back"), *c.readBack);
    // Missing when no second round was read, so that a mean of nothing is not passed off as a
    // result.
    if (!c.readings.values.empty()) {
        object.insert(QStringLiteral("mean_after"), rounded(c.readings.mean));
        object.insert(QStringLiteral("spread_after"), rounded(c.readings.spread));
    }
    const QString words = device::checkWords(c);
    if (c.verdict == device::CalibrationVerdict::Within) {
        m_ending.out().result(words, object);
        m_ending.end(kDone);
        return;
    }
    // On a failure the object is for scripts only; the words go out through fail.
    if (m_ending.out().json())
        m_ending.out().result(QString(), object);
    // The write was not confirmed, so there is no old offset to offer back, and the exit code is
    // that of the exchange.
    if (c.verdict == device::CalibrationVerdict::Failed && !c.written) {
        m_ending.fail(exitCodeFor(c.failure), words);
        return;
    }
    QString message = words;
    // The channel counts from 1 in the command: an old offset of 12 on channel index 2 gives write
    // offset 12 3.
    if (c.written && c.before.offsetBefore)
        // The window offers to put the old offset back; here it is one command away.
        message += u'\n' + QCoreApplication::translate("cli", "恢复原偏移: write offset %1 %2")
                               .arg(*c.before.offsetBefore)
                               .arg(c.before.channel + 1);
    // The exchange decides the code only when the verdict is Failed and a failure with a final
    // outcome is recorded. Readings outside the limit or moved away end as kModuleRefused, as does
    // a failed check without such a record.
    const int code = c.verdict == device::CalibrationVerdict::Failed && !c.failure.ok() &&
                             c.failure.outcome != modbus::Outcome::Pending
                         ? exitCodeFor(c.failure)
                         : kModuleRefused;
    m_ending.fail(code, message);
}

} // namespace cli
