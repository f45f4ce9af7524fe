#pragma once

#include "cli/invocation.h"
#include "cli/line.h"
#include "cli/output.h"
#include "cli/unit.h"
#include "device/profile.h"
#include "device/record.h"
#include "publish/publisher.h"
#include "serial/portmap.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

class cComm;

namespace modbus
{
class LineScheduler;
} // namespace modbus

// Runs one checked invocation on the event loop and tells its exit code once: opens the line,
// chooses the command's unit and starts it.
namespace cli
{

class Ending;
struct Target;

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
    // None when the run ended before its command could start (bad profile, port not open).
    std::unique_ptr<Unit> makeUnit();
    // poll --mqtt: the broker, the credentials read from their file, the queue.
    std::optional<publish::PublishOptions> publishOptions(QString *error) const;
    // apply --stations: the batch unit, and the tags of its record (the file's, else the
    // site's table); none after telling a bad tags file.
    std::unique_ptr<Unit> makeBatch(const Target &target, const device::Profile &profile);
    std::optional<device::TagTable> readTags();
    bool openLine();
    void finish(int code);
    void fail(int code, const QString &message);
    // How a command unit ends the run.
    Ending ending();

    Invocation m_inv;
    Output &m_out;
    // The settings' "Ports" section, narrowed to the one port of the run.
    PortMap m_ports;
    PortChoice m_port;
    QTimer m_pollTimer; // lent to the port object, which goes first
    std::unique_ptr<cComm> m_comm;
    std::unique_ptr<modbus::LineScheduler> m_scheduler;
    std::unique_ptr<Unit> m_unit;
    device::TagTable m_tags;
    bool m_finished = false;
};

} // namespace cli
