#include "cli/runner.h"

#include "base/readfile.h"
#include "base/savefile.h"
#include "base/settingsstore.h"
#include "detect/cautocomm.h"
#include "detect/probeanswer.h"
#include "detect/stationscan.h"
#include "device/describe.h"
#include "device/moduleparams.h"
#include "device/profilecompare.h"
#include "device/profilefile.h"
#include "line/linescheduler.h"
#include "modbus/codec.h"
#include "modbus/exception.h"
#include "serial/ccomm.h"
#include "serial/openfailure.h"
#include "serial/portmap.h"
#include "session/blockread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace cli
{

namespace
{

constexpr modbus::Sender kSender = modbus::Sender::Cli;

QString label(device::Param param)
{
    return QCoreApplication::translate("device", device::info(param).label);
}

QString channelName(int channel)
{
    return QStringLiteral("CH%1").arg(channel + 1);
}

bool isSigned(device::Param p)
{
    return p == device::Param::Temperature || p == device::Param::ModuleTemperature ||
           p == device::Param::Offset;
}

QJsonValue rawJson(device::Param p, std::uint16_t raw)
{
    return isSigned(p) ? QJsonValue(static_cast<std::int16_t>(raw)) : QJsonValue(raw);
}

// The exit code of a transaction that failed, by its kind.
int exitFor(const modbus::Result &result)
{
    switch (result.outcome) {
    case modbus::Outcome::Exception:
        return kModuleRefused;
    case modbus::Outcome::WrongReply:
        return result.fault == modbus::ReplyFault::Collision ? kModuleRefused : kNoReply;
    case modbus::Outcome::NoReply:
        return kNoReply;
    case modbus::Outcome::Reply:
    case modbus::Outcome::Pending:
    case modbus::Outcome::Withdrawn:
    case modbus::Outcome::LineClosed:
    case modbus::Outcome::LineLost:
        break;
    }
    return kPortFailed;
}

// Several modules answered the search's probe of station 0.
QString collisionText()
{
    return QCoreApplication::translate("cli", "多个模块回答: 请用扫描站地址");
}

bool lineSetting(device::Param p)
{
    return p == device::Param::Station || p == device::Param::Baud || p == device::Param::Parity ||
           p == device::Param::StopBits;
}

} // namespace

Runner::Runner(Invocation invocation, Output &output, QObject *parent)
    : QObject(parent), m_inv(std::move(invocation)), m_out(output)
{
}

Runner::~Runner()
{
    m_scan.reset();
    m_detector.reset();
    m_reader.reset();
    m_poll.reset();
    m_session.reset();
    m_scheduler.reset();
    if (m_comm)
        m_comm->CloseComm();
}

void Runner::finish(int code)
{
    if (m_finished)
        return;
    m_finished = true;
    emit finished(code);
}

Ending Runner::ending()
{
    return Ending(m_out, [this](int code) { finish(code); });
}

void Runner::fail(int code, const QString &message)
{
    m_out.error(message);
    finish(code);
}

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
    if (m_inv.line.replyMargin)
        m_scheduler->setReplyMargin(*m_inv.line.replyMargin);
    m_reader = std::make_unique<device::BlockReader>(m_scheduler.get(), kSender);
    connect(m_scheduler.get(), &modbus::LineScheduler::fellBackToSingleReads, this,
            [this](std::uint8_t station) {
                m_out.warning(QCoreApplication::translate(
                                  "cli", "站 %1 不接受整块读取, 改为每次读取一个寄存器")
                                  .arg(station));
            });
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

void Runner::start()
{
    if (m_inv.command == Command::Ports) {
        runPorts();
        return;
    }
    if (m_inv.command == Command::Detect) {
        runDetect();
        return;
    }
    if ((m_inv.command == Command::Apply || m_inv.command == Command::Compare) && !loadProfile())
        return;
    if (!openLine())
        return;
    switch (m_inv.command) {
    case Command::Read:
        runRead();
        break;
    case Command::Write:
        runWrite();
        break;
    case Command::Restart:
        runRestart();
        break;
    case Command::Reset:
        runReset();
        break;
    case Command::Dump:
        runDump();
        break;
    case Command::Apply:
        runApply();
        break;
    case Command::Compare:
        runCompare();
        break;
    case Command::Poll:
        runPoll();
        break;
    case Command::Scan:
        runScan();
        break;
    case Command::Detect:
    case Command::Ports:
        break;
    }
}

void Runner::transact(const QByteArray &request, int replyLength, const QString &what,
                      ReplyHandler onReply)
{
    modbus::Transaction t;
    t.request = request;
    t.expectedReplyLength = replyLength;
    t.sender = kSender;
    t.done = [this, what, onReply = std::move(onReply)](const modbus::Result &result) {
        if (m_finished)
            return;
        if (result.ok())
            onReply(result.reply);
        else
            failOutcome(result, what);
    };
    m_scheduler->submit(std::move(t));
}

void Runner::failOutcome(const modbus::Result &result, const QString &what)
{
    switch (result.outcome) {
    case modbus::Outcome::Exception:
        fail(kModuleRefused, QCoreApplication::translate("cli", "%1: 模块回答异常 %2 (%3)")
                                 .arg(what)
                                 .arg(result.exceptionCode, 2, 16, QLatin1Char('0'))
                                 .arg(modbus::exceptionMeaning(result.exceptionCode)));
        return;
    case modbus::Outcome::WrongReply:
        if (result.fault == modbus::ReplyFault::Collision) {
            fail(kModuleRefused,
                 QCoreApplication::translate("cli", "%1: 多个模块同时回答站地址 0 (%2): 请用 "
                                                    "scan 查找各站, 再用 --station 指定")
                     .arg(what, m_port.name));
            return;
        }
        if (result.fault == modbus::ReplyFault::LineNoise) {
            fail(kNoReply, QCoreApplication::translate("cli", "%1: %2 (站 %3, %4, %5)")
                               .arg(what, modbus::lineNoiseText(result.received))
                               .arg(station())
                               .arg(m_port.name, modbus::droppedBytesText(result.dropped)));
            return;
        }
        fail(kNoReply, QCoreApplication::translate("cli", "%1: %2, 站 %3")
                           .arg(what, modbus::outcomeWords(result))
                           .arg(station()));
        return;
    case modbus::Outcome::NoReply:
        if (result.gatewayException != 0 || modbus::gatewayMayBroadcast(result)) {
            fail(kNoReply, QCoreApplication::translate("cli", "%1: %2 (站 %3, %4)")
                               .arg(what, modbus::outcomeWords(result, modbus::Wording::Detailed))
                               .arg(station())
                               .arg(m_port.name));
            return;
        }
        if (result.echoOnly) {
            // The adapter handed the request back; no module answered after it.
            fail(kNoReply, QCoreApplication::translate(
                               "cli", "%1: 无应答, 只收到适配器回显 (站 %2, %3, 等待 %4 ms)")
                               .arg(what)
                               .arg(station())
                               .arg(m_port.name)
                               .arg(result.waited.count()));
            return;
        }
        fail(kNoReply, QCoreApplication::translate("cli", "%1: 无应答 (站 %2, %3, 等待 %4 ms)")
                           .arg(what)
                           .arg(station())
                           .arg(m_port.name)
                           .arg(result.waited.count()));
        return;
    case modbus::Outcome::Reply:
    case modbus::Outcome::Pending:
    case modbus::Outcome::Withdrawn:
    case modbus::Outcome::LineClosed:
    case modbus::Outcome::LineLost:
        break;
    }
    fail(kPortFailed,
         QCoreApplication::translate("cli", "%1: 串口 %2 已关闭").arg(what, m_port.name));
}

// --- read -------------------------------------------------------------------------------------

void Runner::printValue(int channel, std::uint16_t raw)
{
    const device::ParamInfo &p = device::info(m_inv.param);
    QJsonObject o{{QStringLiteral("param"), QLatin1String(p.name)},
                  {QStringLiteral("value"), device::paramJson(m_inv.param, raw)},
                  {QStringLiteral("text"), device::paramText(m_inv.param, raw)},
                  {QStringLiteral("raw"), rawJson(m_inv.param, raw)}};
    QString plain = device::paramText(m_inv.param, raw);
    if (channel >= 0) {
        o.insert(QStringLiteral("channel"), channel + 1);
        plain = channelName(channel) + u' ' + plain;
    }
    m_out.result(plain, o);
}

void Runner::runRead()
{
    const device::ParamInfo &p = device::info(m_inv.param);
    if (p.perChannel && m_inv.allChannels) {
        m_reader->readChannels(
            station(), static_cast<device::ChannelRegister>(p.address),
            [this](const device::ChannelValues &values, const device::BlockOutcome &outcome) {
                if (m_finished)
                    return;
                if (!outcome.ok) {
                    fail(exitFor(outcome.result),
                         QCoreApplication::translate("cli", "读取 CH1..CH8 %1: %2 (站 %3, %4)")
                             .arg(label(m_inv.param), outcome.error)
                             .arg(station())
                             .arg(m_port.name));
                    return;
                }
                for (int ch : m_inv.channels)
                    if (values[ch].raw)
                        printValue(ch, *values[ch].raw);
                finish(kDone);
            });
        return;
    }
    readSingles(0);
}

void Runner::readSingles(std::size_t next)
{
    const device::ParamInfo &p = device::info(m_inv.param);
    const bool perChannel = p.perChannel;
    if (next >= (perChannel ? m_inv.channels.size() : 1)) {
        finish(kDone);
        return;
    }
    const int channel = perChannel ? m_inv.channels[next] : -1;
    const auto address = static_cast<std::uint16_t>(p.address + (perChannel ? channel : 0));
    const QString what = perChannel
                             ? QCoreApplication::translate("cli", "读取 %1 %2")
                                   .arg(channelName(channel), label(p.param))
                             : QCoreApplication::translate("cli", "读取%1").arg(label(p.param));
    transact(device::readRequest(station(), address, 1), device::readReplyLength(1), what,
             [this, channel, next, what](const QByteArray &reply) {
                 const auto values = device::readValues(reply, 1);
                 if (!values) {
                     fail(kNoReply,
                          what + QCoreApplication::translate("cli", ": 应答错误 (长度不符)"));
                     return;
                 }
                 printValue(channel, values->front());
                 readSingles(next + 1);
             });
}

// --- write ------------------------------------------------------------------------------------

void Runner::runWrite()
{
    const device::ParamInfo &p = device::info(m_inv.param);
    // Offsets have no all-channel write: they go one channel per request like any list.
    if (p.perChannel && m_inv.allChannels && reg::hasAllChannelWrite(p.address)) {
        const std::vector<std::uint16_t> values(reg::kChannelCount, m_inv.value);
        const QByteArray request = device::writeBlockRequest(station(), p.address, values);
        const QString what =
            QCoreApplication::translate("cli", "写入 CH1..CH8 %1").arg(label(p.param));
        m_unconfirmed = {QStringLiteral("CH1..CH8 %1").arg(label(p.param))};
        transact(request, 8, what, [this, request, what](const QByteArray &reply) {
            // The standard reply repeats the start address and the count.
            if (reply.left(6).mid(1) != request.left(6).mid(1)) {
                fail(kModuleRefused,
                     what + QCoreApplication::translate("cli", ": 应答与请求不符, 未核对"));
                return;
            }
            const device::ParamInfo &info = device::info(m_inv.param);
            QJsonArray channels;
            for (int ch = 0; ch < reg::kChannelCount; ++ch)
                channels.append(ch + 1);
            m_confirmed += std::exchange(m_unconfirmed, {});
            m_out.result(QCoreApplication::translate("cli", "CH1..CH8 %1 %2 已写入")
                             .arg(label(m_inv.param), device::paramText(m_inv.param, m_inv.value)),
                         {{QStringLiteral("param"), QLatin1String(info.name)},
                          {QStringLiteral("channels"), channels},
                          {QStringLiteral("value"), device::paramJson(m_inv.param, m_inv.value)},
                          {QStringLiteral("raw"), rawJson(m_inv.param, m_inv.value)},
                          {QStringLiteral("written"), true}});
            finish(kDone);
        });
        return;
    }
    writeSingles(0);
}

void Runner::writeSingles(std::size_t next)
{
    const device::ParamInfo &p = device::info(m_inv.param);
    const bool perChannel = p.perChannel;
    if (next >= (perChannel ? m_inv.channels.size() : 1)) {
        if (lineSetting(m_inv.param))
            m_out.note(QCoreApplication::translate("cli", "重启模块后生效 (restart)"));
        finish(kDone);
        return;
    }
    const int channel = perChannel ? m_inv.channels[next] : -1;
    const auto address = static_cast<std::uint16_t>(p.address + (perChannel ? channel : 0));
    const QByteArray request = device::writeRequest(station(), address, m_inv.value);
    const QString what = perChannel
                             ? QCoreApplication::translate("cli", "写入 %1 %2")
                                   .arg(channelName(channel), label(p.param))
                             : QCoreApplication::translate("cli", "写入%1").arg(label(p.param));
    const auto cell = [&p](int ch) {
        return ch >= 0 ? channelName(ch) + u' ' + label(p.param) : label(p.param);
    };
    m_unconfirmed = {cell(channel)};
    m_unsent.clear();
    for (std::size_t i = next + 1; perChannel && i < m_inv.channels.size(); ++i)
        m_unsent << cell(m_inv.channels[i]);
    transact(request, request.size(), what,
             [this, request, channel, next, what](const QByteArray &reply) {
                 // The module echoes an accepted write; another value did not verify.
                 if (reply.mid(1) != request.mid(1)) {
                     fail(kModuleRefused,
                          what + QCoreApplication::translate("cli", ": 回显与写入的值不符"));
                     return;
                 }
                 m_confirmed += std::exchange(m_unconfirmed, {});
                 const device::ParamInfo &info = device::info(m_inv.param);
                 QJsonObject o{
                     {QStringLiteral("param"), QLatin1String(info.name)},
                     {QStringLiteral("value"), device::paramJson(m_inv.param, m_inv.value)},
                     {QStringLiteral("raw"), rawJson(m_inv.param, m_inv.value)},
                     {QStringLiteral("written"), true}};
                 QString plain =
                     QCoreApplication::translate("cli", "%1 %2 已写入")
                         .arg(label(m_inv.param), device::paramText(m_inv.param, m_inv.value));
                 if (channel >= 0) {
                     o.insert(QStringLiteral("channel"), channel + 1);
                     plain = channelName(channel) + u' ' + plain;
                 }
                 m_out.result(plain, o);
                 writeSingles(next + 1);
             });
}

// --- commands ---------------------------------------------------------------------------------

void Runner::runRestart()
{
    const QByteArray request = device::writeRequest(station(), reg::kRestart, reg::kRestartKey);
    m_unconfirmed = {QCoreApplication::translate("cli", "重启命令")};
    transact(request, request.size(), QCoreApplication::translate("cli", "重启模块"),
             [this](const QByteArray &) {
                 m_confirmed += std::exchange(m_unconfirmed, {});
                 m_out.result(
                     QCoreApplication::translate("cli", "模块已重启"),
                     {{QStringLiteral("command"), "restart"}, {QStringLiteral("done"), true}});
                 finish(kDone);
             });
}

void Runner::runReset()
{
    const QString hint = QCoreApplication::translate("cli", "复位只在模块上电后 2 秒内有效");
    m_out.note(hint);
    const QByteArray request = device::writeRequest(station(), reg::kCommReset, reg::kResetKey);
    m_unconfirmed = {QCoreApplication::translate("cli", "通信参数复位命令")};
    modbus::Transaction t;
    t.request = request;
    t.expectedReplyLength = static_cast<int>(request.size());
    t.sender = kSender;
    t.done = [this, hint](const modbus::Result &result) {
        if (m_finished)
            return;
        if (result.ok() && device::resetConfirmed(result.reply)) {
            m_out.result(device::resetMessage(result.reply)
                             .value_or(QCoreApplication::translate("cli", "复位成功")),
                         {{QStringLiteral("command"), "reset"}, {QStringLiteral("done"), true}});
            finish(kDone);
            return;
        }
        if (result.ok()) {
            fail(kModuleRefused,
                 QCoreApplication::translate("cli", "通信参数复位: 回显与复位命令不符; ") + hint);
            return;
        }
        // The refusal of a late reset is an exception like any other: say what it means here.
        if (result.outcome == modbus::Outcome::Exception) {
            if (const std::optional<QString> meaning =
                    device::resetExceptionMeaning(result.exceptionCode)) {
                fail(kModuleRefused,
                     QCoreApplication::translate("cli", "通信参数复位: 模块回答异常 %1 (%2): %3")
                         .arg(result.exceptionCode, 2, 16, QLatin1Char('0'))
                         .arg(modbus::exceptionMeaning(result.exceptionCode), *meaning));
                return;
            }
        }
        failOutcome(result, QCoreApplication::translate("cli", "通信参数复位 (%1)").arg(hint));
    };
    m_scheduler->submit(std::move(t));
}

// --- ports ------------------------------------------------------------------------------------

void Runner::runPorts()
{
    PortMap &map = m_ports;
    map.refreshSystemPorts();
    const QMap<int, PortMap::Entry> entries = map.entries();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const int number = it.key();
        // Opened as a run would open it, and closed again at once.
        cComm probe(map);
        const bool opens = probe.OpenComm(number, m_inv.line.baud, 0, 0) == cComm::Opened;
        probe.CloseComm();
        QString reason;
        if (!opens) {
            reason = openFailureCause(probe.lastOpenErrorKind());
            if (!probe.lastOpenError().isEmpty())
                reason += QCoreApplication::translate("cli", " 系统原因: ") + probe.lastOpenError();
        }
        m_out.result(
            QStringLiteral("COM%1 %2 %3")
                .arg(number)
                .arg(it->path, opens ? QCoreApplication::translate("cli", "可以打开")
                                     : QCoreApplication::translate("cli", "不能打开: ") + reason),
            {{QStringLiteral("port"), QStringLiteral("COM%1").arg(number)},
             {QStringLiteral("number"), number},
             {QStringLiteral("device"), it->path},
             {QStringLiteral("description"), it->description},
             {QStringLiteral("opens"), opens},
             {QStringLiteral("reason"), reason}});
    }
    if (entries.isEmpty())
        m_out.note(QCoreApplication::translate("cli", "没有串口"));
    finish(kDone);
}

// --- poll -------------------------------------------------------------------------------------

void Runner::runPoll()
{
    PollCommand::Settings settings;
    settings.station = station();
    settings.portName = m_port.name;
    settings.period = m_inv.period;
    settings.count = m_inv.count;
    settings.csvPath = m_inv.csvPath;
    m_poll = std::make_unique<PollCommand>(m_scheduler.get(), std::move(settings), ending());
    m_poll->start();
}

void Runner::interrupt(int signalNumber)
{
    if (m_finished)
        return;
    if (m_inv.command == Command::Poll) {
        if (m_poll)
            m_poll->stop();
        return;
    }
    const QString name = signalNumber == SIGINT    ? QStringLiteral("SIGINT")
                         : signalNumber == SIGTERM ? QStringLiteral("SIGTERM")
                                                   : QStringLiteral("signal %1").arg(signalNumber);
    m_out.error(QCoreApplication::translate("cli", "收到 %1, 已停止, 不再发送").arg(name));
    const bool writes = m_inv.command == Command::Write || m_inv.command == Command::Apply ||
                        m_inv.command == Command::Restart || m_inv.command == Command::Reset;
    if (writes) {
        const QString none = QCoreApplication::translate("cli", "无");
        const auto list = [&none](const QStringList &items) {
            return items.isEmpty() ? none : items.join(QStringLiteral(", "));
        };
        m_out.error(QCoreApplication::translate("cli", "已写入: %1").arg(list(m_confirmed)));
        if (!m_unconfirmed.isEmpty())
            m_out.error(
                QCoreApplication::translate("cli", "已发出, 未得到应答 (不确定是否写入): %1")
                    .arg(list(m_unconfirmed)));
        m_out.error(QCoreApplication::translate("cli", "未写入: %1").arg(list(m_unsent)));
        if (m_out.json())
            m_out.result(
                {}, {{QStringLiteral("interrupted"), name},
                     {QStringLiteral("written"), QJsonArray::fromStringList(m_confirmed)},
                     {QStringLiteral("unconfirmed"), QJsonArray::fromStringList(m_unconfirmed)},
                     {QStringLiteral("unwritten"), QJsonArray::fromStringList(m_unsent)}});
    }
    finish(128 + signalNumber);
    // The running transaction goes with the port: no reply is awaited, nothing more is sent.
    m_scan.reset();
    m_detector.reset();
    m_reader.reset();
    m_poll.reset();
    m_session.reset();
    if (m_scheduler)
        m_scheduler->cancelSender(kSender);
    m_scheduler.reset();
    if (m_comm)
        m_comm->CloseComm();
}

// --- scan, detect ---------------------------------------------------------------------------

void Runner::runScan()
{
    ScanCommand::Settings settings;
    settings.scan.first = m_inv.fromStation;
    settings.scan.last = m_inv.toStation;
    if (m_inv.line.replyMargin)
        settings.scan.margin = *m_inv.line.replyMargin;
    settings.portName = m_port.name;
    settings.baud = m_inv.line.baud;
    m_scan = std::make_unique<ScanCommand>(m_scheduler.get(), m_comm.get(), std::move(settings),
                                           ending());
    m_scan->start();
}

void Runner::runDetect()
{
    PortMap &map = m_ports;
    if (!m_inv.line.port.isEmpty()) {
        // Only the given port: it is the search's first number, and the others name nothing.
        QString error;
        const std::optional<PortChoice> choice = choosePort(m_ports, m_inv.line.port, &error);
        if (!choice) {
            fail(kPortFailed, error);
            return;
        }
        m_port = *choice;
        map.setExplicit({{1, map.devicePath(choice->number)}});
        map.setSystemPortsEnabled(false);
    }
    m_comm = std::make_unique<cComm>(m_ports);
    m_comm->InitObject(&m_pollTimer);
    // Five registers from 0 at station 0: every module on the line answers it.
    m_probe = detect::portProbe();
    m_detector = std::make_unique<cAutoComm>();
    connect(m_detector.get(), &cAutoComm::RecvData, this, [this](const QByteArray &data) {
        const detect::ProbeAnswer answer = detect::probeAnswer(m_probe, data);
        m_detected = detect::somebodyAnswers(answer);
        m_detectCollision = answer == detect::ProbeAnswer::Collision;
        if (!m_detected) {
            m_detector->ContinueDetect(); // bytes, but no reply to the probe
            return;
        }
        const int number = m_detector->ComPort();
        const QString device = m_ports.devicePath(number);
        const QString port =
            m_inv.line.port.isEmpty() ? QStringLiteral("COM%1").arg(number) : m_port.name;
        if (m_detectCollision) {
            // The port and rate are right; which station is which only a scan can tell.
            m_out.result(QCoreApplication::translate("cli", "%1 %2 %3 bit/s: %4")
                             .arg(port, m_inv.line.port.isEmpty() ? device : QString())
                             .arg(m_detector->Baudrate())
                             .arg(collisionText())
                             .simplified(),
                         {{QStringLiteral("port"), port},
                          {QStringLiteral("device"), device},
                          {QStringLiteral("baud"), m_detector->Baudrate()},
                          {QStringLiteral("collision"), true}});
            return;
        }
        const int station = static_cast<std::uint8_t>(data.at(0));
        m_out.result(QCoreApplication::translate("cli", "%1 %2 %3 bit/s, 站 %4")
                         .arg(port, m_inv.line.port.isEmpty() ? device : QString())
                         .arg(m_detector->Baudrate())
                         .arg(station)
                         .simplified(),
                     {{QStringLiteral("port"), port},
                      {QStringLiteral("device"), device},
                      {QStringLiteral("baud"), m_detector->Baudrate()},
                      {QStringLiteral("station"), station}});
    });
    connect(m_detector.get(), &cAutoComm::AllOK, this, [this] {
        if (m_detected && m_detectCollision) {
            fail(kModuleRefused, collisionText());
            return;
        }
        if (m_detected) {
            finish(kDone);
            return;
        }
        fail(kNoReply,
             m_inv.line.port.isEmpty()
                 ? QCoreApplication::translate("cli", "COM1 到 COM%1 的各个波特率都无应答")
                       .arg(cAutoComm::kLastPort)
                 : QCoreApplication::translate("cli", "%1 的各个波特率都无应答").arg(m_port.name));
    });
    m_detector->InitComm(m_comm.get(), &m_detectTimer, m_probe);
    m_out.note(QCoreApplication::translate("cli", "查找串口和波特率 ..."));
    m_detector->StartAutoDetect();
}

// --- profiles -------------------------------------------------------------------------------

namespace
{

// The parameter's name as typed ("k", "stop" ...), from the register map.
QString fieldKey(device::Field field)
{
    const std::optional<device::Param> param = device::paramAt(device::fieldBase(field));
    return param ? QLatin1String(device::info(*param).name) : QString();
}

QJsonObject cellJson(const device::Cell &cell)
{
    QJsonObject o{{QStringLiteral("param"), fieldKey(cell.field)},
                  {QStringLiteral("cell"), device::cellName(cell)}};
    if (cell.channel >= 0)
        o.insert(QStringLiteral("channel"), cell.channel + 1);
    return o;
}

} // namespace

bool Runner::loadProfile()
{
    const base::ReadResult read = base::readSmallFile(m_inv.file, device::kProfileFileLimit);
    if (!read.contents) {
        fail(kBadUsage, QCoreApplication::translate("cli", "无法读取配置文件 %1: %2")
                            .arg(m_inv.file, read.reason));
        return false;
    }
    const device::ProfileParse parsed = device::parseProfile(*read.contents);
    if (!parsed.profile) {
        fail(kBadUsage, QCoreApplication::translate("cli", "配置文件 %1 无效: %2")
                            .arg(m_inv.file, parsed.error));
        return false;
    }
    m_profile = parsed.profile;
    if (m_inv.command == Command::Apply && m_inv.withLineSettings) {
        if (const auto problem = device::lineSettingsProblem(*m_profile)) {
            fail(kBadUsage,
                 QCoreApplication::translate("cli", "配置文件 %1: %2").arg(m_inv.file, *problem));
            return false;
        }
    }
    return true;
}

void Runner::readSnapshot(const QString &what, std::function<void(const device::Snapshot &)> done)
{
    // The configuration window's read-all, block-to-single fallback included.
    m_session = std::make_unique<device::ProfileSession>(m_scheduler.get());
    connect(m_session.get(), &device::ProfileSession::readFinished, this,
            [this, what, done = std::move(done)](const device::ReadResult &read) {
                if (m_finished)
                    return;
                if (!read.complete) {
                    fail(exitFor(read.failure),
                         QCoreApplication::translate("cli", "%1: %2 (站 %3, %4)")
                             .arg(what, device::outcomeWords(read.failure))
                             .arg(station())
                             .arg(m_port.name));
                    return;
                }
                done(read.values);
            });
    m_session->readAll(station());
}

void Runner::runDump()
{
    const bool toStdout = m_inv.file.isEmpty() || m_inv.file == QLatin1String("-");
    // A target that can never be written is told before the module is asked anything.
    const base::TargetKind kind =
        toStdout ? base::TargetKind::Missing : base::targetKind(m_inv.file);
    if (kind == base::TargetKind::Directory || kind == base::TargetKind::BlockDevice ||
        kind == base::TargetKind::Socket || kind == base::TargetKind::Other) {
        fail(kBadUsage, QCoreApplication::translate("cli", "无法写入配置文件 %1: %2")
                            .arg(m_inv.file, base::refusalReason(kind)));
        return;
    }
    readSnapshot(
        QCoreApplication::translate("cli", "读取模块配置"),
        [this, toStdout](const device::Snapshot &snapshot) {
            QString error;
            const std::optional<device::Profile> profile = device::profileOf(snapshot, &error);
            if (!profile) {
                fail(kModuleRefused,
                     QCoreApplication::translate("cli", "模块配置无法存为配置文件: ") + error);
                return;
            }
            const QByteArray json = device::profileToJson(*profile, QDateTime::currentDateTime());
            if (toStdout) {
                const bool written =
                    std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()),
                                stdout) == static_cast<std::size_t>(json.size());
                if (std::fflush(stdout) != 0 || !written) {
                    fail(kBadUsage, QCoreApplication::translate("cli", "写入标准输出失败: %1")
                                        .arg(qt_error_string(errno)));
                    return;
                }
                finish(kDone);
                return;
            }
            const base::SaveResult saved =
                base::saveFile(m_inv.file, json, base::SpecialTargets::WriteDirectly);
            if (!saved) {
                fail(kBadUsage, QCoreApplication::translate("cli", "写入配置文件 %1 失败: %2")
                                    .arg(m_inv.file, saved.reason));
                return;
            }
            m_out.result(QCoreApplication::translate("cli", "模块配置已保存到 %1").arg(m_inv.file),
                         {{QStringLiteral("command"), "dump"},
                          {QStringLiteral("file"), m_inv.file},
                          {QStringLiteral("saved"), true}});
            finish(kDone);
        });
}

void Runner::runCompare()
{
    readSnapshot(
        QCoreApplication::translate("cli", "读取模块配置"),
        [this](const device::Snapshot &snapshot) {
            const std::vector<device::Difference> differences =
                device::compare(*m_profile, snapshot);
            for (const device::Difference &d : differences) {
                QJsonObject o = cellJson(d.cell);
                o.insert(QStringLiteral("file"), d.profile);
                o.insert(QStringLiteral("module"),
                         d.module ? QJsonValue(*d.module) : QJsonValue(QJsonValue::Null));
                m_out.result(QCoreApplication::translate("cli", "%1: 文件 %2, 模块 %3")
                                 .arg(device::cellName(d.cell),
                                      device::displayText(d.cell, d.profile),
                                      d.module ? device::displayText(d.cell, *d.module)
                                               : QCoreApplication::translate("cli", "未读到")),
                             o);
            }
            if (differences.empty()) {
                m_out.result(
                    QCoreApplication::translate("cli", "模块与配置文件 %1 一致").arg(m_inv.file),
                    {{QStringLiteral("command"), "compare"}, {QStringLiteral("differences"), 0}});
                finish(kDone);
                return;
            }
            m_out.error(QCoreApplication::translate("cli", "模块与配置文件 %1 有 %2 处不同")
                            .arg(m_inv.file)
                            .arg(differences.size()));
            finish(kModuleRefused);
        });
}

void Runner::runApply()
{
    device::ApplyOptions options;
    options.lineSettings = m_inv.withLineSettings;
    m_plan = device::applyPlan(*m_profile, options);
    m_written.clear();
    m_singleWrites = false;
    applyStep(0);
}

void Runner::applyStep(std::size_t next)
{
    if (next >= m_plan.size()) {
        verifyApplied();
        return;
    }
    const device::WriteStep step = m_plan[next];
    const QString what = QCoreApplication::translate("cli", "写入 %1").arg(step.description());
    const QByteArray request = step.block()
                                   ? device::writeBlockRequest(station(), step.address, step.values)
                                   : device::writeRequest(station(), step.address, step.values[0]);
    const int replyLength = step.block() ? 8 : static_cast<int>(request.size());
    m_unconfirmed = {step.description()};
    m_unsent.clear();
    for (std::size_t i = next + 1; i < m_plan.size(); ++i)
        m_unsent << m_plan[i].description();
    modbus::Transaction t;
    t.request = request;
    t.expectedReplyLength = replyLength;
    t.sender = kSender;
    t.done = [this, next, step, request, what](const modbus::Result &result) {
        if (m_finished)
            return;
        // A module that refuses block writes gets the registers one by one.
        if (result.outcome == modbus::Outcome::Exception && step.block() && !m_singleWrites) {
            m_singleWrites = true;
            std::vector<device::WriteStep> rest = device::singleSteps(step);
            for (std::size_t i = next + 1; i < m_plan.size(); ++i) {
                if (m_plan[i].block()) {
                    const auto singles = device::singleSteps(m_plan[i]);
                    rest.insert(rest.end(), singles.begin(), singles.end());
                } else {
                    rest.push_back(m_plan[i]);
                }
            }
            m_plan.erase(m_plan.begin() + static_cast<std::ptrdiff_t>(next), m_plan.end());
            m_plan.insert(m_plan.end(), rest.begin(), rest.end());
            m_out.warning(
                QCoreApplication::translate("cli", "站 %1 不接受整块写入, 改为每次写入一个寄存器")
                    .arg(station()));
            applyStep(next);
            return;
        }
        if (!result.ok()) {
            failOutcome(result, what);
            return;
        }
        if (!device::writeConfirmed(request, result.reply)) {
            fail(kModuleRefused, what + QCoreApplication::translate("cli", ": 应答与请求不符"));
            return;
        }
        m_written.insert(m_written.end(), step.cells.begin(), step.cells.end());
        m_confirmed += std::exchange(m_unconfirmed, {});
        m_out.note(what);
        applyStep(next + 1);
    };
    m_scheduler->submit(std::move(t));
}

void Runner::verifyApplied()
{
    readSnapshot(
        QCoreApplication::translate("cli", "回读校验"), [this](const device::Snapshot &readBack) {
            device::ApplyOptions options;
            options.lineSettings = m_inv.withLineSettings;
            options.singleWrites = m_singleWrites;
            const std::vector<device::CellCheck> checks =
                device::verify(*m_profile, options, m_written, readBack);
            int verified = 0;
            int mismatches = 0;
            for (const device::CellCheck &c : checks) {
                const bool ok = c.state == device::CheckState::Verified;
                ok ? ++verified : ++mismatches;
                if (!m_out.json()) {
                    if (!ok)
                        m_out.error(QCoreApplication::translate("cli", "%1: 写入 %2, 回读 %3")
                                        .arg(device::cellName(c.cell),
                                             device::displayText(c.cell, c.wanted),
                                             c.readBack
                                                 ? device::displayText(c.cell, *c.readBack)
                                                 : QCoreApplication::translate("cli", "未读到")));
                    continue;
                }
                QJsonObject o = cellJson(c.cell);
                o.insert(QStringLiteral("wanted"), c.wanted);
                o.insert(QStringLiteral("readBack"),
                         c.readBack ? QJsonValue(*c.readBack) : QJsonValue(QJsonValue::Null));
                o.insert(QStringLiteral("verified"), ok);
                m_out.result({}, o);
            }
            if (mismatches > 0) {
                if (m_out.json())
                    m_out.error(
                        QCoreApplication::translate("cli", "%1 项回读与写入不符").arg(mismatches));
                finish(kModuleRefused);
                return;
            }
            m_out.note(QCoreApplication::translate("cli", "已写入并校验 %1 项").arg(verified));
            if (m_inv.withLineSettings)
                m_out.note(QCoreApplication::translate("cli", "通信参数重启模块后生效 (restart)"));
            finish(kDone);
        });
}

} // namespace cli
