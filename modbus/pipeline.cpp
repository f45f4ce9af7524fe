/*
 * Puts requests on the serial line and hands each good reply to the decoder registered for
 * CmdType. Nothing here sets CmdType, so the caller keeps it in step with what it sends; at -1
 * arriving data is ignored. Incoming data only restarts the timer, and its tick takes the
 * collected bytes as one reply.
 */
#include "modbus/pipeline.h"

#include "modbus/codec.h"
#include "modbus/exception.h"
#include "modbus/numbers.h"
#include "serial/ccomm.h"

#include <QTimer>

namespace
{
const QString kCrLf = QStringLiteral("\r\n");
}

std::optional<QString> stationByte(const QString &Slaveaddr)
{
    // "17" gives "11", while "256" or a text that is no number gives nothing.
    const std::optional<qint64> address = parseWholeNumber(Slaveaddr, 0, 255);
    if (!address)
        return std::nullopt;
    return codec::twoDigitHex(static_cast<int>(*address));
}

QString stationAddressMessage()
{
    return QStringLiteral("站地址须为 0 到 255 之间的整数 (0 为广播地址)");
}

Pipeline::Pipeline(cComm *comm, QTimer *timer1, QObject *parent)
    : QObject(parent), m_comm(comm), m_timer1(timer1)
{
    // Connected before anyone borrows the timer, so this handler runs first on every tick.
    connect(m_timer1, &QTimer::timeout, this, &Pipeline::timer1Tick);
    connect(m_comm, &cComm::OnComm, this, &Pipeline::oComm_OnComm);
    connect(m_comm, &cComm::AdapterEcho, this, [this] { log(adapterEchoLine()); });
}

QString adapterEchoLine()
{
    return QStringLiteral("检测到适配器回显, 已自动忽略");
}

void Pipeline::setDecoder(int kind, Decoder decoder)
{
    m_decoders[kind] = std::move(decoder);
}

void Pipeline::log(const QString &text)
{
    // Without an allowMonitor callback nothing is logged, even when a monitor is set.
    if (monitorAllowed() && m_monitor)
        m_monitor(text);
}

bool Pipeline::SendHexCommand(const QString &requestText)
{
    const std::optional<QByteArray> frame = codec::buildFrame(requestText);
    if (!frame)
        return false; // no frame may be sent for text that is not hex text
    if (!m_comm->PortOpen()) {
        if (m_message)
            m_message(QStringLiteral("串口未打开!"));
        return false;
    }
    if (!m_scanActive) {
        // A late reply to an earlier request must not be decoded as this request's kind.
        m_timer1->stop();
        m_comm->DiscardReceived();
    }
    m_comm->SendData(*frame);
    log(QStringLiteral("发送: ") + kCrLf + codec::GetHEXString(*frame));
    return true;
}

void Pipeline::oComm_OnComm()
{
    if (CmdType == -1 || m_scanActive)
        return;
    // Each further piece of data starts the wait over, so a reply that arrives in parts is taken
    // only once the line has gone quiet.
    m_timer1->stop();
    m_timer1->start();
}

void Pipeline::timer1Tick()
{
    // Stopped during a scan too; a handler connected later runs after this one and may start the
    // timer again.
    m_timer1->stop();
    if (CmdType != -1 && !m_scanActive)
        ProcessReply();
}

void Pipeline::ProcessReply()
{
    if (CmdType == -1)
        return;
    RecvBuff = m_comm->GetData();
    handleReply(RecvBuff);
}

void Pipeline::handleReply(const QByteArray &reply)
{
    if (reply.size() < 2)
        return;
    // A damaged reply ends here, neither decoded nor logged.
    if (!codec::CheckCRC(reply, static_cast<int>(reply.size())))
        return;
    // An exception reply passes the CRC but carries an error code instead of data, so no decoder
    // sees it.
    const bool exception = modbus::isExceptionReply(reply);
    if (!exception) {
        const auto decoder = m_decoders.find(CmdType);
        if (decoder != m_decoders.end() && decoder->second)
            decoder->second(reply);
    }
    log(QStringLiteral("接收: ") + kCrLf + codec::GetHEXString(reply));
    if (exception)
        log(modbus::exceptionLine(reply));
}
