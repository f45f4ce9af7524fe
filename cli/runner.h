#pragma once

#include "cli/invocation.h"
#include "cli/line.h"
#include "cli/output.h"
#include "cli/poll.h"
#include "cli/scan.h"
#include "device/applyplan.h"
#include "device/profile.h"
#include "session/profileio.h"
#include "serial/portmap.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class cComm;

namespace modbus
{
class LineScheduler;
struct Result;
} // namespace modbus

namespace device
{
class BlockReader;
}

class cAutoComm;

// Runs one checked invocation on the event loop and tells its exit code once.
namespace cli
{

class Runner : public QObject
{
    Q_OBJECT
public:
    Runner(Invocation invocation, Output &output, QObject *parent = nullptr);
    ~Runner() override;

    void start();
    // A stop signal: a poll ends after its running cycle, as if its count were reached; every
    // other command at once (its running transaction dropped, nothing more sent), says what it
    // had written and what not, and exits 128 + the signal's number, as shells do.
    void interrupt(int signalNumber);

signals:
    void finished(int exitCode);

private:
    using ReplyHandler = std::function<void(const QByteArray &reply)>;

    bool openLine();
    void finish(int code);
    void fail(int code, const QString &message);
    // How a command unit ends the run.
    Ending ending();
    // One transaction through the scheduler; `onReply` runs for a reply, every other outcome
    // ends the run with its exit code and message.
    void transact(const QByteArray &request, int replyLength, const QString &what,
                  ReplyHandler onReply);
    void failOutcome(const modbus::Result &result, const QString &what);

    void runRead();
    void readSingles(std::size_t next);
    void runWrite();
    void writeSingles(std::size_t next);
    void runRestart();
    void runReset();
    void runPorts();
    void runPoll();
    void runScan();
    void runDetect();
    void runDump();
    void runApply();
    void runCompare();
    // Every register of a profile, block by block; `done` runs with the complete snapshot.
    void readSnapshot(const QString &what, std::function<void(const device::Snapshot &)> done);
    bool loadProfile();
    void applyStep(std::size_t next);
    void verifyApplied();

    void printValue(int channel, std::uint16_t raw);
    std::uint8_t station() const { return m_inv.line.station; }

    Invocation m_inv;
    Output &m_out;
    // The settings' "Ports" section, narrowed to the one port of the run.
    PortMap m_ports;
    PortChoice m_port;
    std::unique_ptr<cComm> m_comm;
    QTimer m_pollTimer; // lent to the port object
    std::unique_ptr<modbus::LineScheduler> m_scheduler;
    std::unique_ptr<device::BlockReader> m_reader;
    bool m_finished = false;
    // What a writing command has done, for the words of an interruption: confirmed by the
    // module, on the line without its reply yet, not sent.
    QStringList m_confirmed;
    QStringList m_unconfirmed;
    QStringList m_unsent;

    // poll
    std::unique_ptr<PollCommand> m_poll;
    // scan, detect
    std::unique_ptr<ScanCommand> m_scan;
    std::unique_ptr<cAutoComm> m_detector;
    QTimer m_detectTimer; // lent to the detector
    QByteArray m_probe;
    bool m_detected = false;
    bool m_detectCollision = false; // the answer came from several modules
    // dump / apply / compare
    std::optional<device::Profile> m_profile;
    std::unique_ptr<device::ProfileSession> m_session;
    std::vector<device::WriteStep> m_plan;
    std::vector<device::Cell> m_written;
    bool m_singleWrites = false;
};

} // namespace cli
