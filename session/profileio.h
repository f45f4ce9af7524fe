#pragma once

#include "device/applyplan.h"
#include "device/profile.h"
#include "modbus/outcome.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

namespace modbus
{
class LineScheduler;
} // namespace modbus

// 读取全部 and 写入模块 through the line scheduler: the profile's reads and writes as one piece
// of work with progress, cancel and one outcome, for the window and the command-line program.
namespace device
{

class BlockReader;

struct ReadResult {
    Snapshot values;       // what was read; the rest is missing
    bool complete = false; // every register read
    bool cancelled = false;
    bool lineLost = false; // the port went away
    QString error;         // for people: what could not be read and why
    // The transaction the read stopped at (Pending when it did not stop at one).
    modbus::Result failure;
};

struct ApplyResult {
    std::vector<Cell> written; // cells whose request the module confirmed
    ReadResult readBack;       // read after the writes (empty when the port went away)
    std::vector<CellCheck> checks;
    int stepsDone = 0;
    int stepsTotal = 0;
    bool wroteAll = false;
    bool singleWrites = false; // the module refused a block write: function 06 per register
    bool refused = false;      // the module refused a value (exception): stopped there
    bool lineLost = false;
    bool cancelled = false;
    QString error; // one message for people, naming how far it got; empty when all went well
    int count(CheckState state) const;
};

class ProfileSession : public QObject
{
    Q_OBJECT
public:
    // The scheduler's sender name of this traffic.
    static QString senderName();

    explicit ProfileSession(modbus::LineScheduler *scheduler, QObject *parent = nullptr);
    ~ProfileSession() override;

    // One block read per channel register (types, enable, K, B, offset) and one of the module
    // registers, falling back to single reads where the module refuses blocks.
    void readAll(std::uint8_t station);
    // The plan's writes in order; a refused block write is repeated per register with
    // function 06. Then everything is read back and verified. The work stops at the first
    // request without a confirmation: at a refused value the module is read back, so that
    // what it holds is shown; after an unplug nothing is read and nothing is verified.
    void apply(std::uint8_t station, const Profile &profile, const ApplyOptions &options);
    // Stops after the running transaction; the finished signal still comes (cancelled set).
    // Called from writeEnded, it stops there: nothing more is sent, nothing read back.
    void cancel();
    bool running() const { return m_state != State::Idle; }

signals:
    void progress(int done, int total, const QString &step);
    void readFinished(const device::ReadResult &result);
    void applyFinished(const device::ApplyResult &result);
    // Each write of apply() as it goes to the line, with what of the plan is still to go after
    // it, and as its outcome comes: `confirmed` when the module's reply says it was done. A
    // block the module refuses ends in no writeEnded of its own: its registers follow one by one.
    void writeSent(const device::WriteStep &step, const std::vector<device::WriteStep> &rest);
    void writeEnded(const device::WriteStep &step, const modbus::Result &result, bool confirmed);
    void fellBackToSingleWrites(std::uint8_t station);

private:
    enum class State { Idle, Reading, Writing, ReadingBack };

    void startRead(std::uint8_t station);
    void readNext();
    void finishRead(bool complete, const QString &error);
    void writeNext();
    void onWritten(const modbus::Result &result);
    void finishApply();
    QString howFar() const;

    modbus::LineScheduler *m_scheduler;
    BlockReader *m_reader = nullptr;
    State m_state = State::Idle;
    std::uint8_t m_station = 0;
    bool m_cancel = false;
    bool m_lineLost = false;

    // Reading: position in kChannelFields, then the module registers.
    int m_readIndex = 0;
    ReadResult m_read;
    int m_progressBase = 0;
    int m_progressTotal = 0;

    // Writing
    Profile m_profile;
    ApplyOptions m_options;
    std::vector<WriteStep> m_plan;
    std::size_t m_stepIndex = 0;
    int m_pendingId = 0;
    ApplyResult m_apply;
    bool m_readBack = false; // the writes ended and the read back began
};

} // namespace device

Q_DECLARE_METATYPE(device::ReadResult)
Q_DECLARE_METATYPE(device::ApplyResult)
