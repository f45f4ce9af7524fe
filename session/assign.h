#pragma once

#include "line/sender.h"

#include "modbus/outcome.h"
#include "session/blockread.h"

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

// A new module's station address and line settings: found alone on the line at station 0,
// written, restarted and proved at its new address, for the window and the command-line program.
namespace device
{

// The PC side of the line, as the port panel and the CLI's options name it.
struct SerialSettings {
    int rate = 9600;
    int parity = 0;   // 0 none, 1 odd, 2 even: the module's parity codes too
    int stopBits = 1; // 1 or 2
    friend bool operator==(const SerialSettings &, const SerialSettings &) = default;
};

// What addressing needs of the port besides its scheduler. The window lends the main window's
// port panel through it, the CLI its own port.
class AssignLine
{
public:
    virtual ~AssignLine() = default;
    // The settings the port is open at (or was last opened at).
    virtual SerialSettings settings() const = 0;
    // A network serial server's line: its serial side is the server's to set.
    virtual bool networkLine() const = 0;
    // Closes the port and opens the same one at these settings; false with the reason.
    virtual bool reopen(const SerialSettings &settings, QString *error) = 0;
    // The port-and-rate search; done once, with the settings at which a module answered
    // (the port open there) or none (the port closed).
    virtual void search(std::function<void(std::optional<SerialSettings>)> done) = 0;
    virtual void cancelSearch() = 0;
};

// Where the module is to answer after its restart. Line settings left out stay as they are.
struct AssignTarget {
    int station = 1;               // 1..247
    std::optional<int> baudCode;   // a code of reg::kModuleBaudRates
    std::optional<int> parityCode; // 0 NONE, 1 ODD, 2 EVEN
    std::optional<int> stopCode;   // 0 = 1.0, 2 = 2.0 stop bits
    bool changesLine() const { return baudCode || parityCode || stopCode; }
};

enum class TargetFault {
    None,
    Station,    // not 1..247
    Baud,       // 0, 1, 8 or beyond the table: the tool could not reach the module afterwards
    Parity,     // not 0..2
    Stop,       // 1.5 stop bits (no PC port sends them) or another code
    NetworkLine // a line setting on a network server's line, whose serial side is its own
};
TargetFault checkTarget(const AssignTarget &target, bool networkLine);
// The fault in the user's words; empty for None.
QString targetFaultWords(TargetFault fault);

// The module's code of a rate (9600 -> 5); none for a rate the module does not know.
std::optional<int> baudCodeOfRate(int rate);

// The settings at which a module with these codes answers, from the settings it had.
SerialSettings settingsAfter(const SerialSettings &before, const AssignTarget &target);

enum class AssignStep {
    Look,         // the module registers at station 0
    Search,       // the port-and-rate search
    WriteStation, // 0x001E
    WriteBaud,    // 0x001F
    WriteParity,  // 0x0023
    WriteStop,    // 0x0022
    Restart,      // 0x0025
    Reopen,       // the PC's port at the new settings
    Verify,       // the ID at the new station
};

enum class AssignEnd {
    Done,          // the ID answered at the new station and settings
    TargetRefused, // nothing sent: the target is one the checks refuse
    Collision,     // more than one module answers station 0: nothing written
    NoModule,      // nobody answered station 0, nor the search
    Refused,       // a write had no confirmation (exception, no reply, wrong reply)
    NotBack,       // written and restarted, but no ID at the new station within the wait
    ReopenFailed,  // the port did not open at the new settings
    LineLost,
    Cancelled,
};

struct AssignReport {
    AssignEnd end = AssignEnd::Cancelled;
    AssignTarget target;
    TargetFault targetFault = TargetFault::None;
    std::optional<ModuleValues> found; // ID and settings read at station 0
    SerialSettings foundAt;            // the PC's settings where it answered
    SerialSettings expectedAt;         // where it should answer after the restart
    bool searched = false;             // found by the port-and-rate search
    std::vector<AssignStep> written;   // confirmed writes, in order
    bool restartAnswered = false;
    int verifyAttempts = 0;
    modbus::Result failure; // the transaction that ended it, when one did
    QString reopenError;    // for ReopenFailed
    // From the first request to the verified ID.
    std::chrono::milliseconds elapsed{0};
    bool ok() const { return end == AssignEnd::Done; }
};

// Words of the steps and of the end, for the window and the CLI alike.
QString serialSettingsWords(const SerialSettings &settings);
QString assignStepWords(AssignStep step, const AssignTarget &target);
// What one step came to: 完成, or what went wrong.
QString assignStepOutcomeWords(AssignStep step, const modbus::Result &result, bool ok);
// What was written, as "站地址 10, 波特率 19200 ..."; empty when nothing was.
QString writtenWords(const AssignReport &report);
// The end in one message: what was done, or why not, and where the module answers now.
QString assignEndWords(const AssignReport &report);

class AssignSession : public QObject
{
    Q_OBJECT
public:
    static constexpr modbus::Sender kSender = modbus::Sender::Assign;
    // The ID is asked at the new address this often, for at most verifyTime.
    static constexpr std::chrono::milliseconds kVerifyEvery{500};
    static constexpr std::chrono::milliseconds kDefaultVerifyTime{5000};

    AssignSession(modbus::LineScheduler *scheduler, AssignLine *line, QObject *parent = nullptr);
    ~AssignSession() override;

    void setVerifyTime(std::chrono::milliseconds time) { m_verifyTime = time; }

    // Looks for the module at station 0 at the port's settings, then by the search.
    void start(const AssignTarget &target);
    // The next module, looked for where the last module was found: at the given target, or
    // at the last one's with the station one on. False (nothing starts) when no module was
    // found yet or the station would pass 247.
    bool startNext(std::optional<AssignTarget> target = std::nullopt);
    void cancel();
    bool running() const { return m_running; }
    AssignTarget target() const { return m_report.target; }
    // A module was found in this session: startNext may look where it was.
    bool haveFoundSettings() const { return m_haveFound; }

signals:
    // One step's outcome: the transaction's result (Reply when it went well; Pending for the
    // steps that are no transaction, Search and Reopen, with `ok` saying how they went).
    void stepDone(device::AssignStep step, const modbus::Result &result, bool ok);
    void finished(const device::AssignReport &report);

private:
    void look();
    void onLooked(const std::optional<ModuleValues> &values, const BlockOutcome &outcome);
    void searchLine();
    void writeNext();
    void restart();
    void reopenAtTarget();
    void verify();
    void onVerified(const modbus::Result &result);
    // A zero timeout is the scheduler's reply timeout.
    void submit(QByteArray request, int replyLength,
                std::function<void(const modbus::Result &)> done,
                std::chrono::milliseconds timeout = std::chrono::milliseconds{0});
    void finish(AssignEnd end, const modbus::Result &failure = {});
    bool stopIfEnded(const modbus::Result &result);

    modbus::LineScheduler *m_scheduler;
    AssignLine *m_line;
    BlockReader *m_reader;
    QTimer *m_verifyTimer;
    std::chrono::milliseconds m_verifyTime = kDefaultVerifyTime;
    AssignReport m_report;
    bool m_running = false;
    bool m_haveFound = false;
    SerialSettings m_lastFoundAt;
    int m_generation = 0;
    int m_pendingId = 0;
    // Looks at station 0 so far and how many in a row showed more than one module, or none.
    int m_looks = 0;
    int m_collidedInARow = 0;
    int m_cleanInARow = 0;
    bool m_lateSeen = false;
    // What the scheduler knew of several modules before these looks (a scan's finding, say).
    bool m_collidedAtStart = false;
    std::vector<std::pair<AssignStep, QByteArray>> m_writes;
    std::size_t m_writeIndex = 0;
    QElapsedTimer m_clock;
    QElapsedTimer m_verifyClock;
    qint64 m_lastVerifyStart = 0;
};

} // namespace device

Q_DECLARE_METATYPE(device::AssignReport)
