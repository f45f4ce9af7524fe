#include "serial/ccomm.h"

#include "serial/global.h"
#include "serial/portmap.h"
#include "serial/portoptions.h"
#include "serial/settingsstore.h"

#include <QTimer>
#include <algorithm>
#include <cstring>

cComm::cComm(QObject *parent) : QObject(parent), m_tick(steadyTickCount)
{
    Global::InitPortTables();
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
    outComPortList.fill(0, 100);
    // One look at the system's devices for the whole list.
    PortMap &map = PortMap::instance();
    map.refreshSystemPorts();
    m_portListProblems.clear();
    m_listFailures.clear();

    // Network ports are listed without connecting; their names are all looked up at once.
    QMap<std::int32_t, TcpAddress> network;
    for (std::int32_t j = 1; j <= 100; ++j) {
        const QString path = map.devicePath(j);
        if (!isTcpEntry(path))
            continue;
        QString problem;
        if (const auto address = parseTcpAddress(path, &problem))
            network.insert(j, *address);
        else
            m_portListProblems
                << QStringLiteral("COM%1=%2: %3; 该端口未列入端口列表").arg(j).arg(path, problem);
    }
    QStringList hosts;
    for (const TcpAddress &address : std::as_const(network))
        hosts << address.host;
    const QMap<QString, QString> unresolved =
        unresolvedHosts(hosts, map.hostLookup(), kNameLookupLimit);
    for (auto it = network.cbegin(); it != network.cend(); ++it)
        if (unresolved.contains(it->host))
            m_portListProblems << QStringLiteral("COM%1=tcp://%2: %3; 该端口未列入端口列表")
                                      .arg(it.key())
                                      .arg(it->text(), unresolved.value(it->host));
    // Options that are not understood keep their defaults; the user hears which.
    const auto settings = openAppSettings();
    const QMap<int, PortMap::Entry> entries = map.entries();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        QStringList optionProblems;
        readPortOptions(*settings, it.key(), &optionProblems);
        for (const QString &problem : std::as_const(optionProblems))
            m_portListProblems << problem + QStringLiteral("; 使用默认值");
    }

    std::int32_t count = 0;
    for (std::int32_t j = 1; j <= 100; ++j) {
        if (network.contains(j)) {
            if (!unresolved.contains(network.value(j).host))
                outComPortList[count++] = j;
            continue;
        }
        if (isTcpEntry(map.devicePath(j)))
            continue;
        if (sio_open(j) == SIO_OK)
            outComPortList[count++] = j;
        else
            noteListFailure(j);
        sio_close(j);
    }
    return count;
}

void cComm::noteListFailure(std::int32_t port)
{
    const PortMap::Entry entry = PortMap::instance().entries().value(port);
    if (entry.path.isEmpty())
        return;
    const SioError error = sio_lastError(port);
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
        m_stopBitsCode = 0;
    else if (StopBit == 1)
        m_stopBitsCode = 4;
    // The window lists parity as None, Odd, Even: not the order of the parity table.
    if (Parity == 0)
        m_parityCode = 0;
    else if (Parity == 1)
        m_parityCode = 8;
    else if (Parity == 2)
        m_parityCode = 24;

    m_lastOpenError.clear();
    m_lastOpenErrorKind = SioErrorKind::None;
    if (m_baudCode == -1)
        return BadRate;

    if (m_timer)
        m_timer->stop();
    if (sio_open(m_portNo) != SIO_OK) {
        openFailed();
        return OpenFailed;
    }
    if (!ConfigurePort()) {
        openFailed();
        return OpenFailed;
    }
    m_portOpen = true;
    m_stopWhenFrameDone = false;
    m_networkPort = isTcpEntry(PortMap::instance().devicePath(m_portNo));
    m_echo = modbus::EchoFilter(readPortOptions(*openAppSettings(), m_portNo).echo);
    m_echoFrom = m_dataLen;
    // Polling pauses while the line is idle; arriving bytes are read at once (a reply waits for
    // no poll) and resume it for the frame end, as a lost device does.
    sio_setActivityHandler(m_portNo, [self = QPointer<cComm>(this)] {
        if (self)
            self->readArrived();
    });
    if (m_timer)
        m_timer->start();
    m_openNotice = sio_openNotice(m_portNo);
    emit PortOpened();
    return Opened;
}

void cComm::openFailed()
{
    const SioError error = sio_lastError(m_portNo);
    m_lastOpenError = error.text;
    m_lastOpenErrorKind = error.kind;
    sio_close(m_portNo);
}

bool cComm::ConfigurePort()
{
    if (sio_ioctl(m_portNo, m_baudCode, m_parityCode | m_dataBitsCode | m_stopBitsCode) != SIO_OK)
        return false;
    const std::int32_t flow =
        (m_hwFlowCtrl == 1 ? kSioFlowHardware : 0) | (m_swFlowCtrl == 1 ? kSioFlowSoftware : 0);
    if (sio_flowctrl(m_portNo, flow) != SIO_OK)
        return false;
    if (sio_DTR(m_portNo, m_dtrState) != SIO_OK)
        return false;
    if (m_hwFlowCtrl == 0 && sio_RTS(m_portNo, m_rtsState) != SIO_OK)
        return false;

    // Three bit times, but never below 100 ms; a port without a rate is taken as a fast one.
    const std::int32_t rate = sio_getbaud(m_portNo);
    std::int32_t t = rate > 0 ? qRound(1000.0 / rate) : 1;
    if (t < 1)
        t = 1;
    t *= 3;
    if (t < 100)
        t = 100;
    sio_SetWriteTimeouts(m_portNo, t);
    return true;
}

void cComm::CloseComm()
{
    sio_close(m_portNo);
    const bool wasOpen = m_portOpen;
    m_portOpen = false;
    m_echo.reset();
    if (wasOpen)
        emit PortClosed();
}

void cComm::SendData(const QByteArray &arrData)
{
    std::int32_t saved = 0;
    sio_GetWriteTimeouts(m_portNo, &saved);
    const std::int32_t rate = sio_getbaud(m_portNo);
    double msPerBit = rate > 0 ? 1000.0 / rate : 1.0;
    if (msPerBit < 1.0)
        msPerBit = 1.0;
    // 256 bit times, twice over.
    sio_SetWriteTimeouts(m_portNo, qRound(msPerBit * 256 * 2));
    m_echo.sent(arrData);
    m_echoFrom = m_dataLen;
    sio_write(m_portNo, arrData.constData(), static_cast<std::int32_t>(arrData.size()));
    sio_SetWriteTimeouts(m_portNo, saved);
    emit OnSend(arrData);
}

QByteArray cComm::GetData()
{
    if (m_dataLen == 0)
        return m_dataBuff.left(1);
    QByteArray data = m_dataBuff.left(m_dataLen);
    m_dataLen = 0;
    m_echoFrom = 0;
    return data;
}

void cComm::DiscardReceived()
{
    if (m_portOpen) {
        std::int32_t n = 0;
        do {
            n = sio_read(m_portNo, m_readBuff.data(), kReadBlock);
        } while (n > 0);
    }
    m_dataLen = 0;
    m_echoFrom = 0;
    m_frameDone = true;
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

void cComm::portLost()
{
    const SioError error = sio_lastError(m_portNo);
    const QString reason = error.text;
    m_lastLossKind = error.kind;
    sio_close(m_portNo);
    m_portOpen = false;
    m_echo.reset();
    if (m_frameDone) {
        if (m_timer)
            m_timer->stop();
    } else {
        m_stopWhenFrameDone = true;
    }
    emit PortLost(reason);
}

bool cComm::readInto(std::uint32_t now)
{
    bool came = false;
    for (;;) {
        const std::int32_t n = sio_read(m_portNo, m_readBuff.data(), kReadBlock);
        if (n == SIO_PORT_LOST) {
            portLost();
            break;
        }
        if (n <= 0)
            break;
        // Bytes beyond the buffer are dropped until GetData makes room.
        const std::int32_t kept = std::min(n, kBufferSize - m_dataLen);
        if (kept > 0) {
            std::memcpy(m_dataBuff.data() + m_dataLen, m_readBuff.constData(),
                        static_cast<size_t>(kept));
            m_dataLen += kept;
        }
        came = true;
        if (n < kReadBlock)
            break;
    }
    if (came) {
        m_frameDone = false;
        m_lastRecvTick = now;
        dropEcho(false);
        // An echo alone is nothing for the readers.
        if (m_dataLen == 0)
            came = false;
    }
    return came;
}

void cComm::readArrived()
{
    if (!m_portOpen)
        return;
    const bool came = readInto(m_tick());
    // The frame end and a lost device with a frame pending are still the polls' to see.
    if (m_timer && !m_timer->isActive() && (m_portOpen || m_stopWhenFrameDone) &&
        (came || !m_portOpen))
        m_timer->start();
    if (came)
        emit BytesArrived();
}

void cComm::pollTick()
{
    const std::uint32_t now = m_tick();
    // A closed object reads nothing; asking the layer would only drain a port that another
    // object may have opened under the same number.
    const bool came = m_portOpen && readInto(now);
    if (came)
        emit BytesArrived();

    if (!m_frameDone && static_cast<std::uint32_t>(now - m_lastRecvTick) >
                            static_cast<std::uint32_t>(m_frameGapMs)) {
        dropEcho(true);
        if (!m_frameDone) {
            m_frameDone = true;
            emit OnComm();
        }
    }

    // Nothing came and no frame is pending: wait for the port to say that bytes arrived.
    if (m_portOpen && !came && m_frameDone && m_timer)
        m_timer->stop();

    if (m_stopWhenFrameDone && m_frameDone) {
        m_stopWhenFrameDone = false;
        if (!m_portOpen && m_timer)
            m_timer->stop();
    }
}
