#include "session/batch.h"

#include "device/describe.h"
#include "device/moduleparams.h"
#include "line/linescheduler.h"
#include "session/blockread.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <set>

namespace device
{

namespace
{

constexpr int kFirstUnicast = 1;
constexpr int kLastUnicast = 247;
// Reads of 读取全部 (five channel blocks and the module block) and of the loop check (enable,
// temperatures, resistances, inputs): the read-back's and the loop check's progress steps.
constexpr int kReadBackSteps = int(kChannelFields.size()) + 1;
constexpr int kLoopSteps = 4;

QString words(const char *source)
{
    return QCoreApplication::translate("device", source);
}

} // namespace

StationListParse parseStationList(const QString &text)
{
    StationListParse parse;
    const QString list = text.trimmed();
    auto refuse = [&parse](const QString &why) {
        parse.stations.clear();
        parse.error = why;
        return parse;
    };
    if (list.isEmpty())
        return refuse(words(QT_TRANSLATE_NOOP("device", "站地址列表为空，例如 1-10,12")));
    static const QRegularExpression item(
        QStringLiteral("^\\s*(\\d{1,3})\\s*(?:-\\s*(\\d{1,3})\\s*)?$"));
    std::set<int> seen;
    for (const QString &part : list.split(u',')) {
        const QRegularExpressionMatch m = item.match(part);
        if (!m.hasMatch())
            return refuse(words(QT_TRANSLATE_NOOP("device", "站地址列表中的“%1”不是站地址或范围，"
                                                            "例如 1-10,12"))
                              .arg(part.trimmed()));
        const int first = m.captured(1).toInt();
        const int last = m.captured(2).isEmpty() ? first : m.captured(2).toInt();
        for (int s : {first, last})
            if (s < kFirstUnicast || s > kLastUnicast)
                return refuse(
                    words(QT_TRANSLATE_NOOP("device", "站地址列表中的站地址必须是1到247，不是%1"))
                        .arg(s));
        if (last < first)
            return refuse(words(QT_TRANSLATE_NOOP("device", "站地址列表中的范围%1-%2是倒着的"))
                              .arg(first)
                              .arg(last));
        for (int s = first; s <= last; ++s) {
            if (!seen.insert(s).second)
                return refuse(
                    words(QT_TRANSLATE_NOOP("device", "站地址列表中站%1出现了两次")).arg(s));
            parse.stations.push_back(s);
        }
    }
    return parse;
}

QString stationListText(const std::vector<int> &stations)
{
    QStringList parts;
    for (std::size_t i = 0; i < stations.size();) {
        std::size_t j = i;
        while (j + 1 < stations.size() && stations[j + 1] == stations[j] + 1)
            ++j;
        parts << (j > i ? QStringLiteral("%1-%2").arg(stations[i]).arg(stations[j])
                        : QString::number(stations[i]));
        i = j + 1;
    }
    return parts.join(u',');
}

// --- the loop check -----------------------------------------------------------------------

LoopCheckReader::LoopCheckReader(modbus::LineScheduler *scheduler, const QString &sender,
                                 QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_sender(sender),
      m_reader(new BlockReader(scheduler, sender, this))
{
}

LoopCheckReader::~LoopCheckReader()
{
    cancel();
}

void LoopCheckReader::cancel()
{
    m_reader->cancel();
    if (m_pendingId)
        m_scheduler->cancel(m_pendingId);
    m_pendingId = 0;
    m_running = false;
    m_done = nullptr;
}

void LoopCheckReader::read(std::uint8_t station, std::function<void(const LoopCheck &)> done)
{
    cancel();
    m_running = true;
    m_station = station;
    m_done = std::move(done);
    m_check = LoopCheck{};
    m_check.taken = true;
    // Each read goes on whatever the one before gave: a channel without its value says so.
    m_reader->readChannels(station, ChannelRegister::Enable,
                           [this](const ChannelValues &values, const BlockOutcome &) {
                               for (int ch = 0; ch < reg::kChannelCount; ++ch)
                                   if (values[ch].raw)
                                       m_check.channels[ch].enabled = *values[ch].raw != 0;
                           });
    m_reader->readChannels(station, ChannelRegister::Temperature,
                           [this](const ChannelValues &values, const BlockOutcome &) {
                               for (int ch = 0; ch < reg::kChannelCount; ++ch) {
                                   LoopChannel &c = m_check.channels[ch];
                                   if (values[ch].raw)
                                       c.temperature = static_cast<std::int16_t>(*values[ch].raw);
                                   c.state = loopState(c.temperature);
                               }
                           });
    m_reader->readChannels(station, ChannelRegister::Resistance,
                           [this](const ChannelValues &values, const BlockOutcome &) {
                               for (int ch = 0; ch < reg::kChannelCount; ++ch)
                                   if (values[ch].raw)
                                       m_check.channels[ch].resistance = *values[ch].raw;
                               readInputs();
                           });
}

void LoopCheckReader::readInputs()
{
    modbus::Transaction t;
    t.request = readRequest(m_station, reg::kDigitalInputs, 1);
    t.expectedReplyLength = readReplyLength(1);
    t.sender = m_sender;
    t.done = [this](const modbus::Result &result) {
        m_pendingId = 0;
        if (result.ok())
            if (const auto values = readValues(result.reply, 1))
                m_check.inputs = inputStatesOf(values->front());
        m_running = false;
        if (auto done = std::exchange(m_done, nullptr))
            done(m_check);
    };
    m_pendingId = m_scheduler->submit(std::move(t));
}

// --- the batch ----------------------------------------------------------------------------

int BatchResult::count(StationOutcome outcome) const
{
    return int(std::count_if(stations.begin(), stations.end(),
                             [outcome](const StationResult &s) { return s.outcome == outcome; }));
}

bool BatchResult::noneAnswered() const
{
    return !stations.empty() && count(StationOutcome::NoReply) == int(stations.size());
}

StationOutcome stationOutcome(const ApplyResult &result)
{
    if (result.lineLost)
        return StationOutcome::LineLost;
    if (result.cancelled)
        return StationOutcome::Cancelled;
    if (result.refused)
        return StationOutcome::Refused;
    const ReadResult &back = result.readBack;
    if (result.wroteAll && back.complete)
        return result.count(CheckState::Verified) == int(result.checks.size())
                   ? StationOutcome::Verified
                   : StationOutcome::Differs;
    // Not one write confirmed and the read-back's first request unanswered: a silent station.
    if (result.written.empty() && !back.complete && back.values == Snapshot{} &&
        back.failure.outcome == modbus::Outcome::NoReply)
        return StationOutcome::NoReply;
    return StationOutcome::Failed;
}

QString BatchApply::senderName()
{
    return QStringLiteral("batch");
}

BatchApply::BatchApply(modbus::LineScheduler *scheduler, QObject *parent)
    : QObject(parent), m_session(new ProfileSession(scheduler, this)),
      m_loop(new LoopCheckReader(scheduler, senderName(), this))
{
    qRegisterMetaType<device::StationResult>();
    qRegisterMetaType<device::BatchResult>();
    connect(m_session, &ProfileSession::applyFinished, this, &BatchApply::onApplied);
    connect(m_session, &ProfileSession::progress, this, [this](int done, int, const QString &step) {
        m_stationSteps = done;
        emit progress(int(m_index) * stepsPerStation() + done,
                      int(m_stations.size()) * stepsPerStation(),
                      words(QT_TRANSLATE_NOOP("device", "站%1（%2/%3）：%4"))
                          .arg(m_stations[m_index])
                          .arg(m_index + 1)
                          .arg(m_stations.size())
                          .arg(step));
    });
}

BatchApply::~BatchApply() = default;

int BatchApply::stepsPerStation() const
{
    return int(applyPlan(m_profile, {}).size()) + kReadBackSteps +
           (m_options.loopCheck ? kLoopSteps : 0);
}

void BatchApply::start(const std::vector<int> &stations, const Profile &profile,
                       const BatchOptions &options)
{
    if (m_running || stations.empty())
        return;
    m_running = true;
    m_cancel = false;
    m_profile = profile;
    m_options = options;
    m_stations = stations;
    m_index = 0;
    m_result = BatchResult{};
    for (int s : stations) {
        StationResult r;
        r.station = s;
        m_result.stations.push_back(r);
    }
    startStation();
}

void BatchApply::cancel()
{
    if (!m_running || m_cancel)
        return;
    m_cancel = true;
    m_result.cancelled = true;
    if (m_session->running()) {
        m_session->cancel(); // its applyFinished ends the station
    } else if (m_loop->running()) {
        m_loop->cancel();
        QTimer::singleShot(0, this, [this] { stationDone(); });
    }
}

void BatchApply::startStation()
{
    m_stationSteps = 0;
    ApplyOptions options; // never the line settings
    m_session->apply(static_cast<std::uint8_t>(m_stations[m_index]), m_profile, options);
}

void BatchApply::onApplied(const ApplyResult &result)
{
    if (!m_running)
        return;
    StationResult &r = m_result.stations[m_index];
    r.apply = result;
    r.outcome = stationOutcome(result);
    if (m_cancel && r.outcome != StationOutcome::Verified)
        r.outcome = StationOutcome::Cancelled;
    r.error = result.error;
    for (const CellCheck &c : result.checks)
        if (c.state == CheckState::Mismatch)
            r.differences << words(QT_TRANSLATE_NOOP("device", "%1：写入%2，读回%3"))
                                 .arg(cellName(c.cell), displayText(c.cell, c.wanted),
                                      displayText(c.cell, *c.readBack));
    const bool answered = r.outcome != StationOutcome::NoReply &&
                          r.outcome != StationOutcome::LineLost &&
                          r.outcome != StationOutcome::Cancelled;
    if (!m_cancel && m_options.loopCheck && answered) {
        const int base = int(m_index) * stepsPerStation() + stepsPerStation() - kLoopSteps;
        emit progress(base, int(m_stations.size()) * stepsPerStation(),
                      words(QT_TRANSLATE_NOOP("device", "站%1（%2/%3）：回路检查"))
                          .arg(r.station)
                          .arg(m_index + 1)
                          .arg(m_stations.size()));
        m_loop->read(static_cast<std::uint8_t>(r.station), [this](const LoopCheck &check) {
            m_result.stations[m_index].loop = check;
            stationDone();
        });
        return;
    }
    stationDone();
}

void BatchApply::stationDone()
{
    const StationResult &r = m_result.stations[m_index];
    emit stationFinished(r);
    if (r.outcome == StationOutcome::LineLost)
        m_result.lineLost = true;
    const bool stop = m_cancel || m_result.lineLost ||
                      (m_options.stopOnError && r.outcome != StationOutcome::Verified);
    ++m_index;
    if (stop || m_index >= m_stations.size()) {
        finish();
        return;
    }
    startStation();
}

void BatchApply::finish()
{
    // The stations after a stop keep NotRun; a cancel marks the one it stopped.
    m_running = false;
    emit progress(int(m_stations.size()) * stepsPerStation(),
                  int(m_stations.size()) * stepsPerStation(), {});
    emit finished(m_result);
}

} // namespace device
