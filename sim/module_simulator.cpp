#include "sim/module_simulator.h"

#include "base/savefile.h"
#include "device/registers.h"
#include "modbus/codec.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace sim
{

using std::chrono::milliseconds;

namespace
{

int baudCodeOf(int baud)
{
    for (std::size_t code = 0; code < reg::kModuleBaudRates.size(); ++code)
        if (reg::kModuleBaudRates[code] != 0 && reg::kModuleBaudRates[code] == baud)
            return static_cast<int>(code);
    return 0;
}

FactorySettings factoryFor(const ModuleSimulator::Options &options)
{
    FactorySettings f;
    f.address = options.address;
    f.baudCode = baudCodeOf(options.baud);
    f.stopBitsCode = options.stopBits == 2 ? 2 : 0;
    f.parityCode = reg::kDefaultParityCode;
    return f;
}

ModuleSimulator::Options firstStation(ModuleSimulator::Options options)
{
    if (!options.addresses.isEmpty())
        options.address = options.addresses.first();
    return options;
}

template <typename T> void keepLast(QList<T> &list, int count)
{
    // Trimmed by a tenth at once, so that a full history does not shift on every frame.
    if (list.size() > count + count / 10)
        list.remove(0, list.size() - count);
}

milliseconds ceilMs(std::chrono::microseconds us)
{
    return std::chrono::ceil<milliseconds>(us);
}

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

ModuleSimulator::ModuleSimulator(QObject *parent) : ModuleSimulator(Options{}, parent) {}

ModuleSimulator::ModuleSimulator(const Options &options, QObject *parent)
    : QObject(parent), m_options(firstStation(options)), m_map(factoryFor(m_options))
{
    qRegisterMetaType<sim::ReceivedFrame>();
    m_steady.start();
    setClock({});
    m_activeBaud = options.baud;
    if (options.seed) {
        m_map.setDrift(*options.seed);
        m_map.setOpenChannel(std::nullopt);
    }
    if (options.openChannel)
        m_map.setOpenChannel(*options.openChannel >= 1 && *options.openChannel <= reg::kChannelCount
                                 ? std::optional<int>(*options.openChannel - 1)
                                 : std::nullopt);
    loadState();
    powerUp();

    m_frameGap.setSingleShot(true);
    m_frameGap.setTimerType(Qt::PreciseTimer);
    connect(&m_frameGap, &QTimer::timeout, this, &ModuleSimulator::onFrameEnd);

    if (options.measurementInterval.count() > 0) {
        m_measurements.setInterval(options.measurementInterval);
        connect(&m_measurements, &QTimer::timeout, this, [this] { m_map.advanceMeasurements(); });
        m_measurements.start();
    }

    for (qsizetype i = 1; i < options.addresses.size(); ++i) {
        Options one = options;
        one.address = options.addresses.at(i);
        one.addresses.clear();
        one.statePath.clear(); // the state file and the log belong to the line's first module
        one.logPath.clear();
        auto *other = new ModuleSimulator(one, this);
        other->m_carrier = this;
        other->m_map.force(reg::kId, static_cast<std::uint16_t>(m_map.value(reg::kId) + i));
        m_others.append(other);
    }
}

ModuleSimulator::~ModuleSimulator()
{
    stop();
}

bool ModuleSimulator::start(const QString &linkPath)
{
    if (isRunning())
        return true;
    m_error.clear();
    if (m_options.tcpPort >= 0)
        return startTcp();
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        m_error = systemError("posix_openpt");
        return false;
    }
    char name[128] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0 ||
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
        m_error = systemError("pseudo-terminal");
        ::close(master);
        return false;
    }
    // Held open for the whole run so that the pair never hangs up when a client closes.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave < 0 || !setRawLine(slave, {m_activeBaud, m_activeStopCode != 0})) {
        m_error = systemError("slave side");
        if (slave >= 0)
            ::close(slave);
        ::close(master);
        return false;
    }
    m_master = master;
    m_slave = slave;
    m_slavePath = QString::fromLocal8Bit(name);

    m_farEndOpen = false;
    m_presence = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_presence >= 0 && inotify_add_watch(m_presence, name, IN_OPEN | IN_CLOSE) < 0) {
        ::close(m_presence);
        m_presence = -1;
    }
    if (m_presence >= 0) {
        m_presenceNotifier = new QSocketNotifier(m_presence, QSocketNotifier::Read, this);
        connect(m_presenceNotifier, &QSocketNotifier::activated, this,
                &ModuleSimulator::readPresence);
        // A program may have opened the terminal before the watch.
        m_farEndOpen = otherProgramHoldsPort();
    }

    if (!m_options.logPath.isEmpty()) {
        m_log.setFileName(m_options.logPath);
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            m_error = QStringLiteral("cannot open log %1: %2")
                          .arg(m_options.logPath, m_log.errorString());
            stop();
            return false;
        }
    }
    if (!linkPath.isEmpty() && !makeLink(linkPath)) {
        const QString why = m_error;
        stop();
        m_error = why;
        return false;
    }

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &ModuleSimulator::onReadable);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &ModuleSimulator::onWritable);
    return true;
}

bool ModuleSimulator::startTcp()
{
    QHostAddress host;
    if (m_options.tcpHost.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        host = QHostAddress::LocalHost;
    else if (!host.setAddress(m_options.tcpHost)) {
        m_error = QStringLiteral("not an address to listen on: %1").arg(m_options.tcpHost);
        return false;
    }
    if (m_options.tcpPort > 65535) {
        m_error = QStringLiteral("TCP port must be 0 to 65535, not %1").arg(m_options.tcpPort);
        return false;
    }
    if (!m_options.logPath.isEmpty()) {
        m_log.setFileName(m_options.logPath);
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            m_error = QStringLiteral("cannot open log %1: %2")
                          .arg(m_options.logPath, m_log.errorString());
            return false;
        }
    }
    m_server = new QTcpServer(this);
    if (!m_server->listen(host, static_cast<quint16>(m_options.tcpPort))) {
        m_error = QStringLiteral("cannot listen on %1:%2: %3")
                      .arg(m_options.tcpHost)
                      .arg(m_options.tcpPort)
                      .arg(m_server->errorString());
        delete m_server;
        m_server = nullptr;
        m_log.close();
        return false;
    }
    connect(m_server, &QTcpServer::newConnection, this, &ModuleSimulator::acceptClients);
    return true;
}

QString ModuleSimulator::endpoint() const
{
    if (!m_server)
        return m_slavePath;
    const QHostAddress host = m_server->serverAddress();
    const QString name = host.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(host.toString())
                             : host.toString();
    return QStringLiteral("tcp://%1:%2").arg(name).arg(m_server->serverPort());
}

int ModuleSimulator::tcpPort() const
{
    return m_server ? m_server->serverPort() : 0;
}

// Each client is taken from the server at once, so that one that waits can be bounded and one
// that leaves while waiting is forgotten; the server itself would buffer all they send.
void ModuleSimulator::acceptClients()
{
    while (m_server && m_server->hasPendingConnections()) {
        if (m_waiting.size() >= kWaitingClients) {
            m_server->pauseAccepting();
            return;
        }
        QTcpSocket *client = m_server->nextPendingConnection();
        // What a waiting client sends is held as a module's receive buffer holds a frame; the
        // rest stays with the system, which then stops the sender.
        client->setReadBufferSize(kReceiveBuffer);
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(client, &QTcpSocket::disconnected, this, [this, client] { forgetWaiting(client); });
        m_waiting.append(client);
    }
    takeNextClient();
}

void ModuleSimulator::forgetWaiting(QTcpSocket *client)
{
    if (!m_waiting.removeOne(client))
        return;
    client->disconnect(this);
    client->deleteLater();
    if (m_server)
        m_server->resumeAccepting();
}

// A serial server's raw port serves one client at a time; the next one is served when the
// first has gone.
void ModuleSimulator::takeNextClient()
{
    while (m_server && !m_client && !m_waiting.isEmpty()) {
        QTcpSocket *next = m_waiting.takeFirst();
        next->disconnect(this);
        m_server->resumeAccepting();
        if (next->state() != QAbstractSocket::ConnectedState && next->bytesAvailable() == 0) {
            next->deleteLater(); // it left while waiting, unnoticed
            continue;
        }
        m_client = next;
        connect(m_client, &QTcpSocket::readyRead, this, &ModuleSimulator::onClientReadable);
        connect(m_client, &QTcpSocket::disconnected, this, &ModuleSimulator::dropClient);
        m_inbox.clear();
        m_frameGap.stop();
        if (m_client->bytesAvailable() > 0)
            onClientReadable();
        // One that closed after sending: what it sent was taken, and it is gone.
        if (m_client && m_client->state() != QAbstractSocket::ConnectedState)
            dropClient();
    }
    if (m_server && m_server->hasPendingConnections() && m_waiting.size() < kWaitingClients)
        QMetaObject::invokeMethod(this, &ModuleSimulator::acceptClients, Qt::QueuedConnection);
}

void ModuleSimulator::onClientReadable()
{
    if (!m_client)
        return;
    const QByteArray bytes = m_client->readAll();
    if (!bytes.isEmpty())
        takeBytes(bytes.constData(), bytes.size(),
                  LineSettings{m_activeBaud, m_activeStopCode != 0});
}

void ModuleSimulator::dropClient()
{
    if (!m_client)
        return;
    QTcpSocket *gone = std::exchange(m_client, nullptr);
    gone->disconnect(this);
    gone->deleteLater();
    // What the line held for the client that left is lost with it.
    m_inbox.clear();
    m_frameGap.stop();
    m_outbox.clear();
    takeNextClient();
}

void ModuleSimulator::stop()
{
    if (m_client) {
        m_client->disconnect(this);
        m_client->abort();
        m_client->deleteLater();
        m_client = nullptr;
    }
    for (QTcpSocket *waiting : std::as_const(m_waiting)) {
        waiting->disconnect(this);
        waiting->abort();
        waiting->deleteLater();
    }
    m_waiting.clear();
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    qDeleteAll(m_pending);
    m_pending.clear();
    for (ModuleSimulator *other : std::as_const(m_others)) {
        qDeleteAll(other->m_pending);
        other->m_pending.clear();
    }
    m_frameGap.stop();
    m_inbox.clear();
    m_outbox.clear();
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    delete m_presenceNotifier;
    m_presenceNotifier = nullptr;
    if (m_presence >= 0)
        ::close(m_presence);
    m_presence = -1;
    m_farEndOpen = false;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = -1;
    m_slave = -1;
    if (!m_linkPath.isEmpty()) {
        // Only our own link: someone may have pointed the name elsewhere meanwhile.
        if (QFileInfo(m_linkPath).isSymLink() && QFile::symLinkTarget(m_linkPath) == m_slavePath)
            QFile::remove(m_linkPath);
        m_linkPath.clear();
    }
    m_slavePath.clear();
    m_log.close();
}

bool ModuleSimulator::makeLink(const QString &path)
{
    const QByteArray target = QFile::encodeName(m_slavePath);
    const QByteArray name = QFile::encodeName(path);
    struct stat st {
    };
    if (lstat(name.constData(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        m_error = QStringLiteral("refusing to replace %1: it is not a symbolic link").arg(path);
        return false;
    }
    // Made beside the name and renamed over it, so a stale link is replaced in one step.
    const QByteArray temp = name + ".new." + QByteArray::number(getpid());
    ::unlink(temp.constData());
    if (symlink(target.constData(), temp.constData()) != 0) {
        m_error = systemError("symlink");
        return false;
    }
    if (rename(temp.constData(), name.constData()) != 0) {
        m_error = systemError("rename");
        ::unlink(temp.constData());
        return false;
    }
    m_linkPath = path;
    return true;
}

bool ModuleSimulator::setReg(std::uint16_t address, std::uint16_t value)
{
    if (!m_map.force(address, value))
        return false;
    if (RegisterMap::isStored(address))
        saveState();
    return true;
}

void ModuleSimulator::setClock(Clock clock)
{
    const milliseconds since = m_clock ? sincePowerUp() : milliseconds{0};
    if (clock)
        m_clock = std::move(clock);
    else
        m_clock = [this] { return milliseconds{m_steady.elapsed()}; };
    m_powerUpAt = m_clock() - since;
}

void ModuleSimulator::powerUp()
{
    applyLineRegisters();
    m_powerUpAt = m_clock();
}

milliseconds ModuleSimulator::sincePowerUp() const
{
    return m_clock() - m_powerUpAt;
}

void ModuleSimulator::applyLineRegisters()
{
    m_activeAddress = m_map.value(reg::kStationAddress);
    const std::uint16_t code = m_map.value(reg::kBaudCode);
    // A code that names no rate (a rate given outside the table) leaves the rate as it is.
    if (code < reg::kModuleBaudRates.size() && reg::kModuleBaudRates[code] != 0)
        m_activeBaud = reg::kModuleBaudRates[code];
    m_activeStopCode = std::min<int>(m_map.value(reg::kStopBitsCode), 2);
    m_activeParityCode = std::min<int>(m_map.value(reg::kParityCode), 2);
}

double ModuleSimulator::activeStopBits() const
{
    return m_activeStopCode == 0 ? 1.0 : m_activeStopCode == 1 ? 1.5 : 2.0;
}

bool ModuleSimulator::lineMatches(const LineSettings &line) const
{
    // A terminal knows no 1.5 stop bits; 2 is what reaches a module set to 1.5.
    return line.baud == m_activeBaud && line.twoStopBits == (m_activeStopCode != 0);
}

milliseconds ModuleSimulator::frameGap() const
{
    const auto threeAndAHalf = lineTime(7, m_activeBaud, m_activeStopCode) / 2;
    return std::max(ceilMs(threeAndAHalf), kMinFrameGap);
}

QList<QByteArray> ModuleSimulator::receivedFrames() const
{
    QList<QByteArray> frames;
    for (const ReceivedFrame &f : m_raw)
        if (f.disposition == Disposition::Answered || f.disposition == Disposition::Muted)
            frames.append(f.bytes);
    return frames;
}

void ModuleSimulator::clearFrames()
{
    m_raw.clear();
    m_sent.clear();
}

void ModuleSimulator::onReadable()
{
    char buffer[1024];
    std::optional<LineSettings> line;
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            // Each read is taken as it comes: a flood never piles up here.
            if (!line)
                line = readLineSettings(m_slave).value_or(LineSettings{});
            takeBytes(buffer, n, *line);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: all read. EIO cannot come while our slave side is open.
    }
}

void ModuleSimulator::takeBytes(const char *bytes, qsizetype size, const LineSettings &line)
{
    if (m_options.echo)
        writeLine(QByteArray(bytes, size));
    const bool newFrame = m_inbox.isEmpty();
    const qsizetype room = std::max<qsizetype>(0, kReceiveBuffer - m_inbox.size());
    m_inbox.append(bytes, std::min(size, room));
    if (newFrame) {
        m_inboxLine = line;
        m_inboxLineMatched = true;
        m_inboxLineSteady = true;
    }
    m_inboxLineMatched = m_inboxLineMatched && lineMatches(line);
    m_inboxLineSteady = m_inboxLineSteady && line == m_inboxLine;
    m_frameGap.start(frameGap());
}

void ModuleSimulator::onFrameEnd()
{
    const QByteArray frame = std::exchange(m_inbox, {});
    if (frame.isEmpty())
        return;
    log("RX", frame);
    takeFrame(frame, m_inboxLine, m_inboxLineMatched);
    // Every module on the line hears the frame; each judges it by its own settings.
    for (ModuleSimulator *other : std::as_const(m_others))
        other->takeFrame(frame, m_inboxLine, m_inboxLineSteady && other->lineMatches(m_inboxLine));
}

void ModuleSimulator::takeFrame(const QByteArray &frame, const LineSettings &line, bool lineMatched)
{
    ReceivedFrame received{frame, Disposition::Answered, line};
    if (!lineMatched) {
        received.disposition = Disposition::ForeignLine;
    } else if (frame.size() < 4 || !codec::CheckCRC(frame, static_cast<int>(frame.size()))) {
        received.disposition = Disposition::BadCrc;
    } else {
        const int station = static_cast<std::uint8_t>(frame.at(0));
        if (station != 0 && station != m_activeAddress)
            received.disposition = Disposition::OtherStation;
        else if (m_muted)
            received.disposition = Disposition::Muted;
    }
    m_raw.append(received);
    keepLast(m_raw, kFrameHistory);
    emit rawFrameReceived(received);
    if (received.disposition == Disposition::Answered || received.disposition == Disposition::Muted)
        emit frameReceived(frame);
    if (received.disposition == Disposition::Answered)
        answer(frame);
}

void ModuleSimulator::answer(const QByteArray &request)
{
    const QByteArray pdu = request.mid(1, request.size() - 3);
    // A module of the kind that reads one register per request.
    const bool refusedBlock =
        m_options.singleReads && pdu.size() == 5 && static_cast<std::uint8_t>(pdu.at(0)) == 0x03 &&
        ((static_cast<std::uint8_t>(pdu.at(3)) << 8) | static_cast<std::uint8_t>(pdu.at(4))) > 1;
    // A module of the kind that writes one register per request.
    const bool refusedBlockWrite =
        m_options.singleWrites && pdu.size() >= 5 && static_cast<std::uint8_t>(pdu.at(0)) == 0x10 &&
        ((static_cast<std::uint8_t>(pdu.at(3)) << 8) | static_cast<std::uint8_t>(pdu.at(4))) > 1;
    const auto word = [&pdu](int at) {
        return (static_cast<std::uint8_t>(pdu.at(at)) << 8) |
               static_cast<std::uint8_t>(pdu.at(at + 1));
    };
    const auto function = pdu.isEmpty() ? 0 : static_cast<std::uint8_t>(pdu.at(0));
    const int writtenCount = function == 0x06                      ? 1
                             : function == 0x10 && pdu.size() >= 5 ? word(3)
                                                                   : 0;
    const bool refusedValue = m_refusedWrite && writtenCount > 0 && pdu.size() >= 5 &&
                              *m_refusedWrite >= word(1) &&
                              *m_refusedWrite < word(1) + writtenCount;
    Outcome outcome =
        refusedValue ? Outcome{exceptionPdu(function, exception::IllegalDataValue)}
        : m_exceptionReply
            ? Outcome{exceptionPdu(static_cast<std::uint8_t>(pdu.at(0)), *m_exceptionReply)}
        : refusedBlock      ? Outcome{exceptionPdu(0x03, exception::IllegalDataValue)}
        : refusedBlockWrite ? Outcome{exceptionPdu(0x10, exception::IllegalFunction)}
                            : serve(m_map, pdu);
    if (outcome.configChanged)
        saveState();
    if (outcome.reply.isEmpty())
        return;
    // The reset's window is judged when the command arrives, not when its echo leaves. Past
    // it the register takes no write, like any other that cannot be written; an echo would
    // tell the master the reset was done.
    const bool resetAllowed = sincePowerUp() <= kResetWindow;
    if (outcome.command == Command::CommReset && !resetAllowed) {
        outcome.reply = exceptionPdu(static_cast<std::uint8_t>(outcome.reply.at(0)),
                                     exception::IllegalDataAddress);
        outcome.command = Command::None;
    }

    QByteArray reply;
    reply.append(static_cast<char>(m_replyAddress.value_or(m_activeAddress)));
    reply.append(outcome.reply);
    std::uint16_t crc = codec::crc16(reply.constData(), reply.size());
    if (m_corruptCrc)
        crc ^= 0x0101;
    reply.append(static_cast<char>(crc & 0xFF));
    reply.append(static_cast<char>(crc >> 8));

    // The request has to cross the line before the module has it, and the reply after.
    const milliseconds delay =
        ceilMs(lineTime(request.size() + reply.size(), m_activeBaud, m_activeStopCode)) +
        kTurnaround + m_extraDelay;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    const Command command = outcome.command;
    connect(timer, &QTimer::timeout, this, [this, timer, reply, command, resetAllowed] {
        m_pending.removeOne(timer);
        timer->deleteLater();
        send(reply);
        // Settings change after the echo has left at the old ones.
        applyCommand(command, resetAllowed);
    });
    m_pending.append(timer);
    timer->start(delay);
}

void ModuleSimulator::applyCommand(Command command, bool resetAllowed)
{
    switch (command) {
    case Command::None:
        return;
    case Command::Restart:
        powerUp();
        return;
    case Command::CommReset:
        if (!resetAllowed)
            return;
        m_map.write(reg::kStationAddress, reg::kDefaultAddress);
        m_map.write(reg::kBaudCode, reg::kDefaultBaudCode);
        m_map.write(reg::kParityCode, reg::kDefaultParityCode);
        m_map.write(reg::kStopBitsCode, reg::kDefaultStopBitsCode);
        saveState();
        applyLineRegisters();
        return;
    }
}

QList<ModuleSimulator *> ModuleSimulator::stations()
{
    return QList<ModuleSimulator *>{this} + m_others;
}

ModuleSimulator *ModuleSimulator::station(int address)
{
    for (ModuleSimulator *one : stations())
        if (one->activeAddress() == address)
            return one;
    return nullptr;
}

void ModuleSimulator::injectRaw(const QByteArray &bytes)
{
    if (m_carrier) {
        m_carrier->injectRaw(bytes);
        return;
    }
    if (isRunning() && !bytes.isEmpty())
        send(bytes);
}

void ModuleSimulator::send(const QByteArray &bytes)
{
    if (m_carrier) {
        m_sent.append(bytes);
        keepLast(m_sent, kFrameHistory);
        emit frameSent(bytes);
        m_carrier->send(bytes);
        return;
    }
    writeLine(bytes);
    log("TX", bytes);
    m_sent.append(bytes);
    keepLast(m_sent, kFrameHistory);
    emit frameSent(bytes);
}

void ModuleSimulator::writeLine(const QByteArray &bytes)
{
    if (m_server) {
        if (m_client)
            m_client->write(bytes);
        return;
    }
    readPresence(); // an open that the event loop has not seen yet counts
    if (farEndOpen()) {
        m_outbox.append(bytes);
        flushOut();
    }
}

void ModuleSimulator::flushOut()
{
    while (!m_outbox.isEmpty() && m_master >= 0) {
        const ssize_t n = ::write(m_master, m_outbox.constData(), m_outbox.size());
        if (n > 0) {
            m_outbox.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        m_outbox.clear(); // the line is gone: what was not sent is lost, as on a wire
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void ModuleSimulator::onWritable()
{
    flushOut();
}

bool ModuleSimulator::otherProgramHoldsPort() const
{
    // Runs beside the tool in one process in tests: its look at /proc leaves errno as it was.
    const int savedErrno = errno;
    const bool held = scanForHolders();
    errno = savedErrno;
    return held;
}

bool ModuleSimulator::scanForHolders() const
{
    struct stat device {
    };
    if (::stat(QFile::encodeName(m_slavePath).constData(), &device) != 0)
        return true;
    const pid_t self = ::getpid();
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return true;
    bool held = false;
    while (!held) {
        const dirent *process = ::readdir(proc);
        if (!process)
            break;
        char *end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (end == process->d_name || *end != '\0')
            continue;
        const QByteArray fdPath = QByteArray("/proc/") + process->d_name + "/fd";
        // Another user's programs are not ours to see; they cannot open our terminal either.
        DIR *fds = ::opendir(fdPath.constData());
        if (!fds)
            continue;
        while (const dirent *fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.')
                continue;
            if (pid == self && std::atoi(fd->d_name) == m_slave)
                continue;
            struct stat st {
            };
            if (::fstatat(::dirfd(fds), fd->d_name, &st, 0) == 0 && S_ISCHR(st.st_mode) &&
                st.st_rdev == device.st_rdev) {
                held = true;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return held;
}

void ModuleSimulator::readPresence()
{
    if (m_presence < 0)
        return;
    // The events only wake us: the system merges two that follow each other unread, so who
    // holds the port is asked of the system each time instead of counted.
    alignas(inotify_event) char buffer[4096];
    bool closed = false;
    bool events = false;
    for (;;) {
        const ssize_t n = ::read(m_presence, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        events = true;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            closed = closed || (event->mask & (IN_CLOSE | IN_Q_OVERFLOW)) != 0;
        }
    }
    // Nobody opened or closed the port since the last look: it is held as it was. The walk
    // through every process's open files is far too dear to make for each reply.
    if (!events)
        return;
    const bool open = otherProgramHoldsPort();
    const bool wasOpen = std::exchange(m_farEndOpen, open);
    // A program may also have come and gone between two looks.
    if (open == wasOpen && (open || !closed))
        return;
    // A closed port drops what reached it and was not read; a pseudo-terminal would hand it to
    // the next program that opens it.
    m_outbox.clear();
    tcflush(m_slave, TCIFLUSH);
    // A program that died left its exclusive use behind; our own open keeps the terminal
    // alive, so the system would never clear it for the next user.
    if (!open) {
        // One that opened the port since the look may have asked for exclusive use itself:
        // its events are waiting, and the next look decides.
        int unread = 0;
        if (::ioctl(m_presence, FIONREAD, &unread) == 0 && unread > 0)
            return;
        ::ioctl(m_slave, TIOCNXCL);
    }
}

void ModuleSimulator::log(const char *direction, const QByteArray &bytes)
{
    if (!m_log.isOpen())
        return;
    m_log.write(direction);
    m_log.write(" ");
    m_log.write(codec::GetHEXString(bytes).toLatin1());
    m_log.write("\n");
    m_log.flush();
}

void ModuleSimulator::saveState()
{
    // A file that did not load is someone else's: never written, not even through a link.
    if (m_options.statePath.isEmpty() || !m_stateError.isEmpty())
        return;
    const QJsonObject root{{QStringLiteral("registers"), m_map.storedToJson()}};
    const base::SaveResult saved =
        base::saveFile(m_options.statePath, QJsonDocument(root).toJson());
    if (!saved)
        qWarning("tqm5516-sim: cannot save state to %s: %s", qUtf8Printable(m_options.statePath),
                 qUtf8Printable(saved.reason));
}

void ModuleSimulator::loadState()
{
    if (m_options.statePath.isEmpty())
        return;
    QFile file(m_options.statePath);
    if (QFileInfo(m_options.statePath).isSymLink() && !file.exists()) {
        m_stateError = QStringLiteral("state file %1 is a symbolic link to nothing; it is left as "
                                      "it is")
                           .arg(m_options.statePath);
        return;
    }
    if (!file.exists())
        return; // first run: the file appears with the first change
    QString why;
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
    } else {
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
        const QJsonValue registers = doc.object().value(QStringLiteral("registers"));
        if (parseError.error != QJsonParseError::NoError)
            why = parseError.errorString();
        else if (!doc.isObject() || !registers.isObject())
            why = QStringLiteral("no \"registers\" object");
        else if (const auto stored = RegisterMap::storedFromJson(registers.toObject(), &why))
            m_map.loadStored(*stored);
    }
    if (!why.isEmpty())
        m_stateError = QStringLiteral("state file %1 does not load (%2); it is left as it is")
                           .arg(m_options.statePath, why);
}

} // namespace sim
