/*
 * Turns a parsed invocation into one running unit and reports one exit code. makeUnit() checks
 * files and options first, then opens the port, then builds the command with an Ending that leads
 * back to finish(). The unit uses the scheduler and the scheduler uses the port, so the destructor
 * and interrupt() take them down in that order. Ends from a unit, a lost port or a signal meet in
 * finish(), which lets only the first code out.
 */
#include "cli/runner.h"

#include "cli/apply.h"
#include "cli/assign.h"
#include "cli/calibrate.h"
#include "cli/batch.h"
#include "cli/compare.h"
#include "cli/detect.h"
#include "cli/dump.h"
#include "cli/ending.h"
#include "cli/exchange.h"
#include "cli/ledger.h"
#include "cli/module.h"
#include "cli/poll.h"
#include "cli/ports.h"
#include "cli/profile.h"
#include "cli/read.h"
#include "cli/scan.h"
#include "cli/write.h"
#include "device/recordsite.h"
#include "line/linescheduler.h"
#include "serial/ccomm.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <csignal>

namespace cli
{

Runner::Runner(Invocation invocation, Output &output, QObject *parent)
    : QObject(parent), m_inv(std::move(invocation)), m_out(output)
{
}

Runner::~Runner()
{
    // A unit may still call the scheduler while it is destroyed, as PollCommand does when it stops
    // its pollers, so the scheduler must outlive it. The port closes last.
    m_unit.reset();
    m_scheduler.reset();
    if (m_comm)
        m_comm->CloseComm();
}

// The first code wins: a port lost after the unit has ended changes nothing. The flag is set
// before the signal, so a slot that leads back here returns at once.
void Runner::finish(int code)
{
    if (m_finished)
        return;
    m_finished = true;
    emit finished(code);
}

// The callback holds a bare pointer to this runner, so an Ending must not be used after the runner
// is gone. The units that hold one are owned by m_unit.
Ending Runner::ending()
{
    return Ending(m_out, [this](int code) { finish(code); });
}

void Runner::fail(int code, const QString &message)
{
    m_out.error(message);
    finish(code);
}

// Fills m_port, m_comm and m_scheduler in that order. On false the reason has been told and the
// run ended, so the caller has only to return.
bool Runner::openLine()
{
    QString error;
    const std::optional<PortChoice> choice = choosePort(m_ports, m_inv.line.port, &error);
    if (!choice) {
        fail(kPortFailed, error);
        return false;
    }
    m_port = *choice;
    m_comm = std::make_unique<cComm>(m_ports);
    m_comm->InitObject(&m_pollTimer);
    if (!openPort(*m_comm, m_port, m_inv.line, &error)) {
        fail(kPortFailed, error);
        return false;
    }
    m_scheduler = std::make_unique<modbus::LineScheduler>(m_comm.get());
    // Without the option the scheduler keeps its own margin.
    if (m_inv.line.replyMargin)
        m_scheduler->setReplyMargin(*m_inv.line.replyMargin);
    connect(m_scheduler.get(), &modbus::LineScheduler::fellBackToSingleReads, this,
            [this](std::uint8_t station) {
                m_out.warning(QCoreApplication::translate(
                                  "cli", "站 %1 不接受整块读取, 改为每次读取一个寄存器")
                                  .arg(station));
            });
    // Connected once the port is open; a failure to open is told by the branch above.
    connect(m_comm.get(), &cComm::PortLost, this, [this](const QString &reason) {
        fail(kPortFailed,
             QCoreApplication::translate("cli", "串口 %1 已断开%2")
                 .arg(m_port.name,
                      reason.isEmpty()
                          ? QString()
                          : QCoreApplication::translate("cli", " 系统原因: ") + reason));
    });
    return true;
}

// A null unit means that the run has already ended with its reason told. A unit may also end
// inside its own start(), as PortsCommand does, so finished() can be emitted before this call
// returns.
void Runner::start()
{
    m_unit = makeUnit();
    if (m_unit)
        m_unit->start();
}

// Goes from checks that need no port to those that do. Ports and Detect leave first, as they work
// without an open line; a bad profile, tags file or broker option then ends the run with kBadUsage
// while the port is still untouched.
std::unique_ptr<Unit> Runner::makeUnit()
{
    switch (m_inv.command) {
    case Command::Ports:
        return std::make_unique<PortsCommand>(m_ports, m_inv.line.baud, ending());
    case Command::Detect:
        return std::make_unique<DetectCommand>(m_ports, m_inv.line.port, ending());
    default:
        break;
    }
    std::optional<device::Profile> profile;
    if (m_inv.command == Command::Apply || m_inv.command == Command::Compare) {
        QString error;
        // The line settings must be usable only where they will be written, so Compare, and Apply
        // without that option, accept a profile that fails this check.
        profile = loadProfile(m_inv.file, m_inv.command == Command::Apply && m_inv.withLineSettings,
                              &error);
        if (!profile) {
            fail(kBadUsage, error);
            return nullptr;
        }
    }
    // A tags file with faults is told before the port is opened: nothing is sent.
    std::optional<device::TagTable> tags;
    // Tags matter only to a run with both a station list and a record file; otherwise m_tags
    // becomes an empty table.
    if (!m_inv.stations.empty() && !m_inv.recordPath.isEmpty()) {
        tags = readTags();
        if (!tags)
            return nullptr;
    }
    m_tags = tags.value_or(device::TagTable{});
    std::optional<publish::PublishOptions> mqtt;
    if (m_inv.command == Command::Poll && !m_inv.mqttUrl.isEmpty()) {
        QString error;
        mqtt = publishOptions(&error);
        if (!mqtt) {
            fail(kBadUsage, error);
            return nullptr;
        }
    }
    if (!openLine())
        return nullptr;
    // Carries the line's own station; the station lists of a batch or a poll travel in their
    // settings.
    const Target target{m_scheduler.get(), m_inv.line.station, m_port.name};
    switch (m_inv.command) {
    case Command::Read:
        return std::make_unique<ReadCommand>(
            target, ReadCommand::Settings{m_inv.param, m_inv.channels, m_inv.allChannels},
            ending());
    case Command::Write:
        return std::make_unique<WriteCommand>(
            target,
            WriteCommand::Settings{m_inv.param, m_inv.value, m_inv.channels, m_inv.allChannels},
            ending());
    case Command::Restart:
        return std::make_unique<ModuleCommand>(target, ModuleCommand::Kind::Restart, ending());
    case Command::Reset:
        return std::make_unique<ModuleCommand>(target, ModuleCommand::Kind::Reset, ending());
    case Command::Dump:
        return std::make_unique<DumpCommand>(target, m_inv.file, ending());
    case Command::Compare:
        // The profile can be dereferenced here and for Apply: a failed load has already returned.
        return std::make_unique<CompareCommand>(target, *profile, m_inv.file, ending());
    case Command::Apply:
        if (!m_inv.stations.empty())
            return makeBatch(target, *profile);
        return std::make_unique<ApplyCommand>(target, *profile, m_inv.withLineSettings, ending());
    case Command::Poll: {
        PollCommand::Settings settings;
        // Tells whether a list was given, not how long it is: a list of one station still has its
        // rows name the station.
        settings.severalStations = !m_inv.stations.empty();
        if (settings.severalStations)
            for (const int station : m_inv.stations)
                settings.stations.push_back(static_cast<std::uint8_t>(station));
        else
            settings.stations = {m_inv.line.station};
        settings.quiet = m_inv.quiet;
        settings.mqtt = mqtt;
        settings.portName = m_port.name;
        settings.period = m_inv.period;
        settings.count = m_inv.count;
        settings.csvPath = m_inv.csvPath;
        return std::make_unique<PollCommand>(m_scheduler.get(), std::move(settings), ending());
    }
    case Command::Scan: {
        ScanCommand::Settings settings;
        settings.scan.first = m_inv.fromStation;
        settings.scan.last = m_inv.toStation;
        // Without the option the scan keeps the margin from its own settings.
        if (m_inv.line.replyMargin)
            settings.scan.margin = *m_inv.line.replyMargin;
        settings.portName = m_port.name;
        settings.baud = m_inv.line.baud;
        return std::make_unique<ScanCommand>(m_scheduler.get(), m_comm.get(), std::move(settings),
                                             ending());
    }
    case Command::Assign:
        return std::make_unique<AssignCommand>(
            target, m_comm.get(), m_port.number,
            device::SerialSettings{m_inv.line.baud, m_inv.line.parity, m_inv.line.stopBits},
            device::AssignTarget{m_inv.newStation, m_inv.newBaudCode, m_inv.newParityCode,
                                 m_inv.newStopCode},
            ending());
    case Command::Calibrate:
        // front() needs a list with at least one channel; only the first is used.
        return std::make_unique<CalibrateCommand>(
            target,
            CalibrateCommand::Settings{m_inv.channels.front(), m_inv.reference, m_inv.reads},
            ending());
    // Both returned from the first switch. Naming them instead of writing a default lets a
    // compiler warn when a new command has no case here.
    case Command::Ports:
    case Command::Detect:
        break;
    }
    return nullptr;
}

// Without a tags file the record site's tags are used. With a faulty one, its errors are all
// printed before the run ends, so they can be mended in one go; none then means that finish() has
// been called.
std::optional<device::TagTable> Runner::readTags()
{
    if (m_inv.tagsPath.isEmpty())
        return device::loadSiteTags(device::loadRecordSite().site);
    const device::TagParse parsed = device::readTagsFile(m_inv.tagsPath);
    if (parsed.table)
        return parsed.table;
    for (const QString &e : parsed.errors)
        m_out.error(QStringLiteral("%1: %2").arg(m_inv.tagsPath, e));
    finish(kBadUsage);
    return std::nullopt;
}

std::unique_ptr<Unit> Runner::makeBatch(const Target &target, const device::Profile &profile)
{
    BatchApplyCommand::Settings settings;
    settings.stations = m_inv.stations;
    settings.stopOnError = m_inv.stopOnError;
    // The file's name without its folders.
    settings.profileName = QFileInfo(m_inv.file).fileName();
    settings.recordPath = m_inv.recordPath;
    settings.site = device::loadRecordSite();
    settings.tags = m_tags;
    static const char kParity[] = "NOE";
    // A port named COM3 at 9600 with parity 2 and one stop bit gives "COM3 9600 8E1". The clamp
    // keeps the index within the three letters.
    settings.lineText = QStringLiteral("%1 %2 8%3%4")
                            .arg(m_port.name)
                            .arg(m_inv.line.baud)
                            .arg(QLatin1Char(kParity[std::clamp(m_inv.line.parity, 0, 2)]))
                            .arg(m_inv.line.stopBits);
    return std::make_unique<BatchApplyCommand>(target, profile, std::move(settings), ending());
}

// Only fills *error and leaves ending the run to the caller.
std::optional<publish::PublishOptions> Runner::publishOptions(QString *error) const
{
    const publish::ParsedUrl url = publish::parseBrokerUrl(m_inv.mqttUrl);
    if (!url.settings) {
        *error = url.error;
        return std::nullopt;
    }
    publish::PublishOptions o;
    // Copied whole before single fields are set: user and password from a credentials file replace
    // what the broker settings held.
    o.broker = *url.settings;
    o.broker.caFile = m_inv.mqttCa;
    if (!m_inv.mqttCredentials.isEmpty()) {
        // Never on the command line, where every user of the machine can read it.
        const publish::ReadCredentials read = publish::readCredentialsFile(m_inv.mqttCredentials);
        if (!read.credentials) {
            *error = read.error;
            return std::nullopt;
        }
        o.broker.user = read.credentials->user;
        o.broker.password = read.credentials->password;
    }
    // Must choose the stations as the Poll case of makeUnit() does, since the poll publishes its
    // cycles under those addresses.
    if (!m_inv.stations.empty())
        for (const int station : m_inv.stations)
            o.stations.push_back(static_cast<std::uint8_t>(station));
    else
        o.stations = {m_inv.line.station};
    // The default folder is derived from the broker, so this comes after the broker's fields are
    // filled.
    o.queueRoot = m_inv.mqttQueue.isEmpty() ? publish::Publisher::defaultQueueRoot(o.broker)
                                            : m_inv.mqttQueue;
    o.queueBytes = m_inv.mqttQueueBytes.value_or(publish::queueLimitFromSettings());
    return o;
}

// A unit that accepts stopAfterRunning() ends the run itself, with its own code. For the others
// the run is cut here, with 128 plus the signal's number: 130 for SIGINT (2), 143 for SIGTERM
// (15).
void Runner::interrupt(int signalNumber)
{
    if (m_finished)
        return;
    if (m_unit && m_unit->stopAfterRunning())
        return;
    const QString name = signalNumber == SIGINT    ? QStringLiteral("SIGINT")
                         : signalNumber == SIGTERM ? QStringLiteral("SIGTERM")
                                                   : QStringLiteral("signal %1").arg(signalNumber);
    m_out.error(QCoreApplication::translate("cli", "收到 %1, 已停止, 不再发送").arg(name));
    // Told while the unit still exists, because the ledger belongs to it. A unit without a ledger
    // gives null.
    if (const WriteLedger *ledger = m_unit ? m_unit->ledger() : nullptr)
        ledger->tell(m_out, name);
    // Comes before the teardown, so an end raised while the unit or the port goes away cannot
    // replace this code.
    finish(128 + signalNumber);
    // The running transaction goes with the port: no reply is awaited, nothing more is sent.
    m_unit.reset();
    if (m_scheduler)
        m_scheduler->cancelSender(kCliSender);
    m_scheduler.reset();
    if (m_comm)
        m_comm->CloseComm();
}

} // namespace cli
