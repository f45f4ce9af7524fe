#include "serial/ccomm.h"
#include <QCoreApplication>

#include "serial/global.h"
#include "serial/portmap.h"
#include "serial/portoptions.h"

#include <QTimer>
#include <algorithm>
#include <cstring>

cComm::cComm(const PortMap &ports, SerialBackendFactory backends, QObject *parent)
    : QObject(parent), m_ports(ports), m_sio(ports, std::move(backends)), m_tick(steadyTickCount)
{
    Global::InitPortTables();
    m_reconnect = new QTimer(this);
    m_reconnect->setSingleShot(true);
    connect(m_reconnect, &QTimer::timeout, this, &cComm::tryReconnect);
    m_readBuff = QByteArray(kReadBlock, '\0');
    m_dataBuff = QByteArray(kBufferSize, '\0');
}

cComm::~cComm()
{
    if (m_timer)
        m_timer->stop();
    CloseComm();
}

void cComm::InitObject(QTimer *oFrmTimer)
{
    if (m_timer)
        disconnect(m_timer, nullptr, this, nullptr);
    m_timer = oFrmTimer;
    if (!m_timer)
        return;
    m_timer->stop();
    m_timer->setInterval(kPollIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &cComm::pollTick);
}

void cComm::setTickSource(TickSource source)
{
    m_tick = source ? std::move(source) : TickSource(steadyTickCount);
}

std::int32_t cComm::GetComPortList(QVector<std::int32_t> &outComPortList)
{
    outComPortList.fill(0, PortMap::kMaxPort);
    // One look at the system's devices for the whole list.
    m_ports.refreshSystemPorts();
    m_listFailures.clear();
    m_portListProblems.clear();
    // Network ports are listed without connecting: true for those that may be listed.
    QMap<std::int32_t, bool> network;
    listNetworkPorts(network);
    // Options that are not understood keep their defaults; the user hears which.
    for (const QString &problem : m_ports.optionProblems())
        m_portListProblems << problem + QCoreApplication::translate("serial", "; 使用默认值");
    std::int32_t count = 0;
    for (std::int32_t j = 1; j <= PortMap::kMaxPort; ++j) {
        if (network.contains(j)) {
            if (network.value(j))
                outComPortList[count++] = j;
            continue;
        }
        if (m_sio.sio_open(j) == SIO_OK)
            outComPortList[count++] = j;
        else
            noteListFailure(j);
        m_sio.sio_close(j);
    }
    return count;
}

void cComm::listNetworkPorts(QMap<std::int32_t, bool> &listed)
{
    QMap<std::int32_t, TcpAddress> addresses;
    for (std::int32_t j = 1; j <= PortMap::kMaxPort; ++j) {
        const QString path = m_ports.devicePath(j);
        if (!isNetworkEntry(path))
            continue;
        QString problem;
        listed.insert(j, false);
        if (const auto address = parseNetworkAddress(path, &problem))
            addresses.insert(j, *address);
        else
            m_portListProblems << QCoreApplication::translate("serial",
                                                              "COM%1=%2: %3; 该端口未列入端口列表")
                                      .arg(j)
                                      .arg(path, problem);
    }
    // Every name at once, within one limit.
    QStringList hosts;
    for (const TcpAddress &address : std::as_const(addresses))
        hosts << address.host;
    const QMap<QString, QString> unresolved =
        unresolvedHosts(hosts, m_ports.hostLookup(), kNameLookupLimit);
    for (auto it = addresses.cbegin(); it != addresses.cend(); ++it) {
        if (!unresolved.contains(it->host)) {
            listed.insert(it.key(), true);
            continue;
        }
        m_portListProblems << QCoreApplication::translate("serial",
                                                          "COM%1=%2: %3; 该端口未列入端口列表")
                                  .arg(it.key())
                                  .arg(networkEntryText(m_ports.devicePath(it.key()), *it),
                                       unresolved.value(it->host));
    }
}

void cComm::noteListFailure(std::int32_t port)
{
    const PortMap::Entry entry = m_ports.entries().value(port);
    if (entry.path.isEmpty())
        return;
    const SioError error = m_sio.sio_lastError(port);
    // A PC's ttyS numbers without a UART behind them fail too; that is no news to the user.
    const bool userMatter =
        error.kind == SioErrorKind::Busy || error.kind == SioErrorKind::PermissionDenied;
    if (!entry.explicitEntry && !userMatter)
        return;
    m_listFailures.append({port, entry.path, entry.explicitEntry, error.kind, error.text});
}

std::int32_t cComm::OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                             std::int32_t Parity)
{
    if (m_portOpen)
        return AlreadyOpen;

    m_portNo = ComPort;
    m_baudCode = static_cast<std::int16_t>(Global::GetBaudCode(Baudrate));
    if (StopBit == 0)
        m_stopBitsCode = kSioStop1;
    else if (StopBit == 1)
        m_stopBitsCode = kSioStop2;
    // The window lists parity as None, Odd, Even: not the order of the parity table.
    if (Parity == 0)
        m_parityCode = kSioParityNone;
    else if (Parity == 1)
        m_parityCode = kSioParityOdd;
    else if (Parity == 2)
        m_parityCode = kSioParityEven;

    m_lastOpenError.clear();
    m_lastOpenErrorKind = SioErrorKind::None;
    if (m_baudCode == -1)
        return BadRate;

    if (m_timer)
        m_timer->stop();
    if (m_sio.sio_open(m_portNo) != SIO_OK) {
        openFailed();
        return OpenFailed;
    }
    if (!ConfigurePort()) {
        openFailed();
        return OpenFailed;
    }
    m_portOpen = true;
    m_dropped = 0;
    m_lossDue = false;
    m_networkPort = isNetworkEntry(m_ports.devicePath(m_portNo));
    m_gatewayPort = isModbusTcpEntry(m_ports.devicePath(m_portNo));
    // A gateway takes the request off the wire and sends its own reply: nothing can echo.
    m_echo =
        modbus::EchoFilter(m_gatewayPort ? modbus::EchoMode::Off : m_ports.options(m_portNo).echo);
    m_echoFrom = m_dataLen;
    m_sio.sio_rs485(m_portNo);
    m_openNotice = m_sio.sio_openNotice(m_portNo);
    m_sio.sio_setActivityHandler(m_portNo, [this] { portReadable(); });
    // Polling runs after an open; with nothing due it rests at its first tick.
    if (m_timer)
        m_timer->start();
    emit PortOpened();
    return Opened;
}

void cComm::openFailed()
{
    const SioError error = m_sio.sio_lastError(m_portNo);
    m_lastOpenError = error.text;
    m_lastOpenErrorKind = error.kind;
    m_sio.sio_close(m_portNo);
}

bool cComm::ConfigurePort()
{
    if (m_sio.sio_ioctl(m_portNo, m_baudCode, m_parityCode | m_dataBitsCode | m_stopBitsCode) !=
        SIO_OK)
        return false;
    const std::int32_t flow =
        (m_hwFlowCtrl == 1 ? kSioFlowHardware : 0) | (m_swFlowCtrl == 1 ? kSioFlowSoftware : 0);
    if (m_sio.sio_flowctrl(m_portNo, flow) != SIO_OK)
        return false;
    if (m_sio.sio_DTR(m_portNo, m_dtrState) != SIO_OK)
        return false;
    if (m_hwFlowCtrl == 0 && m_sio.sio_RTS(m_portNo, m_rtsState) != SIO_OK)
        return false;

    // Three bit times, but never below 100 ms; a port without a rate is taken as a fast one.
    const std::int32_t rate = m_sio.sio_getbaud(m_portNo);
    std::int32_t t = rate > 0 ? qRound(1000.0 / rate) : 1;
    if (t < 1)
        t = 1;
    t *= 3;
    if (t < 100)
        t = 100;
    m_sio.sio_SetWriteTimeouts(m_portNo, t);
    return true;
}

// The timer is left as it is: a frame end that was due is still signalled once.
void cComm::CloseComm()
{
    stopReconnecting();
    m_sio.sio_close(m_portNo);
    const bool wasOpen = m_portOpen;
    m_portOpen = false;
    m_lossDue = false;
    m_echo.reset();
    m_unmatched.clear();
    if (wasOpen)
        emit PortClosed();
}

std::int32_t cComm::lineRate() const
{
    return Global::BaudRateOfCode(m_baudCode);
}

int cComm::leastBitsPerByte() const
{
    return 1 + 5 + (m_dataBitsCode & 3) + 1;
}

int cComm::bitsPerByte() const
{
    const int dataBits = 5 + (m_dataBitsCode & 3);
    return 1 + dataBits + (m_parityCode != kSioParityNone ? 1 : 0) +
           (m_stopBitsCode == kSioStop2 ? 2 : 1);
}

void cComm::SendData(const QByteArray &arrData)
{
    std::int32_t saved = 0;
    m_sio.sio_GetWriteTimeouts(m_portNo, &saved);
    const std::int32_t rate = m_sio.sio_getbaud(m_portNo);
    double msPerBit = rate > 0 ? 1000.0 / rate : 1.0;
    if (msPerBit < 1.0)
        msPerBit = 1.0;
    // 256 bit times, twice over.
    m_sio.sio_SetWriteTimeouts(m_portNo, qRound(msPerBit * 256 * 2));
    m_echo.sent(arrData);
    m_echoFrom = m_dataLen;
    if (m_sio.sio_write(m_portNo, arrData.constData(), static_cast<std::int32_t>(arrData.size())) ==
        SIO_PORT_LOST)
        noteLoss();
    m_sio.sio_SetWriteTimeouts(m_portNo, saved);
    emit OnSend(arrData);
}

QByteArray cComm::GetData()
{
    if (m_dataLen == 0)
        return m_dataBuff.left(1);
    QByteArray data = m_dataBuff.left(m_dataLen);
    m_dataLen = 0;
    m_echoFrom = 0;
    m_echo.handedOver();
    return data;
}

void cComm::setHoldLimit(std::int32_t bytes)
{
    m_holdLimit = std::clamp(bytes, 0, kBufferSize);
}

void cComm::DiscardReceived()
{
    if (m_portOpen) {
        std::int32_t n = 0;
        do {
            n = m_sio.sio_read(m_portNo, m_readBuff.data(), kReadBlock);
        } while (n > 0);
        if (n == SIO_PORT_LOST)
            noteLoss();
        takeUnmatched(true);
    }
    m_dataLen = 0;
    m_echoFrom = 0;
    m_echo.handedOver();
    m_frameDone = true;
    schedulePolling();
}

void cComm::dropEcho(bool frameEnded)
{
    if (m_dataLen <= m_echoFrom)
        return;
    const QByteArray since =
        QByteArray::fromRawData(m_dataBuff.constData() + m_echoFrom, m_dataLen - m_echoFrom);
    const auto drop = static_cast<std::int32_t>(m_echo.leadingEcho(since, frameEnded));
    if (drop == 0)
        return;
    char *at = m_dataBuff.data() + m_echoFrom;
    std::memmove(at, at + drop, static_cast<size_t>(m_dataLen - m_echoFrom - drop));
    m_dataLen -= drop;
    // An echo alone is no frame.
    if (m_dataLen == 0)
        m_frameDone = true;
    if (m_echo.firstEcho())
        emit AdapterEcho();
}

QByteArray cComm::wireForm(const QByteArray &frame, bool sent) const
{
    return m_portOpen ? m_sio.sio_wireForm(m_portNo, frame, sent) : frame;
}

void cComm::takeUnmatched(bool late)
{
    for (UnmatchedFrame &f : m_sio.sio_takeUnmatched(m_portNo)) {
        if (late)
            f.late = true;
        m_unmatched.push_back(std::move(f));
    }
}

void cComm::announceUnmatched()
{
    // Told after the read, never inside the line's own call.
    std::vector<UnmatchedFrame> frames;
    frames.swap(m_unmatched);
    for (const UnmatchedFrame &f : frames)
        emit FrameUnmatched(f);
}

void cComm::noteLoss()
{
    if (!m_portOpen || m_lossDue)
        return;
    m_lossDue = true;
    if (m_timer) {
        schedulePolling(true);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_lossDue && m_portOpen)
                portLost();
        },
        Qt::QueuedConnection);
}

void cComm::keepNetworkLine()
{
    ++m_lineKeepers;
}

void cComm::releaseNetworkLine()
{
    if (m_lineKeepers > 0)
        --m_lineKeepers;
    if (m_lineKeepers > 0 || !Reconnecting())
        return;
    // Nobody polls any more: the line that went is lost, as an unplugged adapter is.
    stopReconnecting();
    m_portOpen = false;
    emit PortLost(m_lossReason);
}

void cComm::stopReconnecting()
{
    m_reconnecting = false;
    m_reconnect->stop();
    m_reconnectWait = kReconnectFirstWait;
}

void cComm::reconnectLater()
{
    m_reconnect->start(m_reconnectWait);
}

void cComm::tryReconnect()
{
    if (!Reconnecting())
        return;
    // The connect runs a local event loop: a listener may close the port or let the line go.
    const bool opened = m_sio.sio_open(m_portNo) == SIO_OK && ConfigurePort();
    if (!Reconnecting()) {
        m_sio.sio_close(m_portNo);
        return;
    }
    if (!opened) {
        m_sio.sio_close(m_portNo);
        m_reconnectWait = std::min(m_reconnectWait * 2, kReconnectMostWait);
        reconnectLater();
        return;
    }
    stopReconnecting();
    m_dataLen = 0;
    m_frameDone = true;
    m_echoFrom = 0;
    m_echo =
        modbus::EchoFilter(m_gatewayPort ? modbus::EchoMode::Off : m_ports.options(m_portNo).echo);
    m_sio.sio_setActivityHandler(m_portNo, [this] { portReadable(); });
    if (m_timer)
        m_timer->start();
    emit LineRestored();
}

void cComm::portLost()
{
    m_lossDue = false;
    const SioError error = m_sio.sio_lastError(m_portNo);
    const QString reason = error.text;
    m_lastLossKind = error.kind;
    m_sio.sio_close(m_portNo);
    if (m_networkPort && m_lineKeepers > 0) {
        // A poller keeps the line: the port stays open and the connection is made again.
        m_reconnecting = true;
        m_lossReason = reason;
        m_reconnectWait = kReconnectFirstWait;
        m_echo.reset();
        m_unmatched.clear();
        m_dataLen = 0;
        m_frameDone = true;
        emit LineReconnecting(reason);
        if (Reconnecting())
            reconnectLater();
        return;
    }
    m_portOpen = false;
    m_echo.reset();
    m_unmatched.clear();
    emit PortLost(reason);
}

void cComm::portReadable()
{
    if (!m_portOpen)
        return;
    // Bytes are taken at once; a loss is handled on the tick, outside the device's own signal.
    readPort(m_tick());
    schedulePolling();
}

std::int32_t cComm::readPort(std::uint32_t now)
{
    // A closed object reads nothing.
    if (!m_portOpen)
        return SIO_NOT_OPEN;
    // Everything the line's bounded buffer holds is taken now: what stays there would only
    // come a block per tick and push the frame end out.
    std::int32_t total = 0;
    std::int32_t keptTotal = 0;
    std::int32_t n = 0;
    do {
        n = m_sio.sio_read(m_portNo, m_readBuff.data(), kReadBlock);
        if (n <= 0)
            break;
        total += n;
        // Bytes beyond the limit are dropped until GetData makes room.
        const std::int32_t kept = std::clamp(m_holdLimit - m_dataLen, 0, n);
        if (kept > 0) {
            std::memcpy(m_dataBuff.data() + m_dataLen, m_readBuff.constData(),
                        static_cast<size_t>(kept));
            m_dataLen += kept;
            keptTotal += kept;
        }
        m_dropped += n - kept;
    } while (n == kReadBlock);
    // The bytes that came before a loss are still handed on; the loss is handled on the tick.
    if (n == SIO_PORT_LOST)
        noteLoss();
    takeUnmatched(false);
    announceUnmatched();
    if (total > 0) {
        m_frameDone = false;
        m_lastRecvTick = now;
        dropEcho(false);
        // An echo alone is nothing for the readers.
        if (keptTotal > 0 && m_dataLen > 0)
            emit BytesArrived();
        return total;
    }
    return n;
}

void cComm::pollTick()
{
    const std::uint32_t now = m_tick();
    if (readPort(now) == SIO_PORT_LOST || m_lossDue)
        portLost();
    if (!m_frameDone && static_cast<std::uint32_t>(now - m_lastRecvTick) >
                            static_cast<std::uint32_t>(m_frameGapMs)) {
        dropEcho(true);
        if (!m_frameDone) {
            m_frameDone = true;
            emit OnComm();
        }
    }
    schedulePolling();
}

void cComm::schedulePolling(bool tickDue)
{
    if (!m_timer)
        return;
    const bool run = tickDue || !m_frameDone || m_lossDue;
    if (run && !m_timer->isActive())
        m_timer->start();
    else if (!run && m_timer->isActive())
        m_timer->stop();
}
