#pragma once

#include "device/applyplan.h"
#include "device/profile.h"
#include "device/record.h"
#include "session/profileio.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace modbus
{
class LineScheduler;
} // namespace modbus

// One profile to many stations: each station written and read back in turn through the
// profile session, then its loop check, and a table of what became of each station.
namespace device
{

class BlockReader;

struct StationListParse {
    std::vector<int> stations; // in the order given
    QString error;             // for people; empty when the list is good
};
// "1-10,12": single stations and ranges, each 1..247 (unicast: a profile sent to station 0
// would reach every module as one), no station twice.
StationListParse parseStationList(const QString &text);
// The list back in its short form: "1-10,12".
QString stationListText(const std::vector<int> &stations);

// Temperatures, resistances, enable and the digital inputs of one station, read now: the
// record's loop check. Enabled channels are told by the enable register read with them.
class LoopCheckReader : public QObject
{
    Q_OBJECT
public:
    LoopCheckReader(modbus::LineScheduler *scheduler, const QString &sender,
                    QObject *parent = nullptr);
    ~LoopCheckReader() override;

    // `done` runs once, from the scheduler's handler, unless cancelled first.
    void read(std::uint8_t station, std::function<void(const LoopCheck &)> done);
    void cancel();
    bool running() const { return m_running; }

private:
    void readInputs();

    modbus::LineScheduler *m_scheduler;
    QString m_sender;
    BlockReader *m_reader;
    bool m_running = false;
    int m_pendingId = 0;
    std::uint8_t m_station = 0;
    LoopCheck m_check;
    std::function<void(const LoopCheck &)> m_done;
};

struct BatchOptions {
    bool stopOnError = false; // the first station that is not verified ends the batch
    bool loopCheck = true;    // each answering station's loop check after its read-back
};

struct StationResult {
    int station = 0;
    StationOutcome outcome = StationOutcome::NotRun;
    ApplyResult apply;
    LoopCheck loop;
    // The cells that read back otherwise than written ("CH3 K值: 写入 5, 读回 7"), and the
    // session's own words where it stopped; for people.
    QStringList differences;
    QString error;
};

struct BatchResult {
    std::vector<StationResult> stations; // every listed station, in order
    bool cancelled = false;
    bool lineLost = false;
    int count(StationOutcome outcome) const;
    bool allVerified() const { return count(StationOutcome::Verified) == int(stations.size()); }
    // Not one station answered: every one of them silent.
    bool noneAnswered() const;
};

// What a station's apply result comes to, from its kinds (never from its words).
StationOutcome stationOutcome(const ApplyResult &result);

class BatchApply : public QObject
{
    Q_OBJECT
public:
    static QString senderName();

    explicit BatchApply(modbus::LineScheduler *scheduler, QObject *parent = nullptr);
    ~BatchApply() override;

    // The channel settings only: the line settings never go to several stations (a profile's
    // station address would give every module one address).
    void start(const std::vector<int> &stations, const Profile &profile,
               const BatchOptions &options = {});
    // Stops after the running transaction; finished still comes (cancelled set).
    void cancel();
    bool running() const { return m_running; }

signals:
    // Steps of the whole batch: one per station's write, read-back and loop check.
    void progress(int done, int total, const QString &step);
    void stationFinished(const device::StationResult &result);
    void finished(const device::BatchResult &result);

private:
    void startStation();
    void onApplied(const ApplyResult &result);
    void stationDone();
    void finish();
    int stepsPerStation() const;

    ProfileSession *m_session;
    LoopCheckReader *m_loop;
    bool m_running = false;
    bool m_cancel = false;
    Profile m_profile;
    BatchOptions m_options;
    std::vector<int> m_stations;
    std::size_t m_index = 0;
    int m_stationSteps = 0; // of the running station, from its session's progress
    BatchResult m_result;
};

} // namespace device

Q_DECLARE_METATYPE(device::StationResult)
Q_DECLARE_METATYPE(device::BatchResult)
