/*
 * Turns request text into frames for the line scheduler and brings each result back to a decoder
 * and the monitor. SendHexCommand builds and vets a frame and submits it; the scheduler later
 * calls replyOutcome, which drops the result, words it, or passes its bytes to handleReply. Frames
 * that arrive on an idle line go to handleReply directly. m_cmdType picks the decoder and the
 * exception note when the reply is handled, not when the request is sent, so a later setCmdType
 * changes how a pending reply is read. Between beginScan and endScan the scheduler is held and
 * frames go straight to the port.
 */
#include "line/pipeline.h"

#include "line/linescheduler.h"
#include "modbus/codec.h"
#include "modbus/echo.h"
#include "modbus/exception.h"
#include "modbus/numbers.h"
#include "serial/ccomm.h"
#include <QCoreApplication>

namespace
{
const QString kCrLf = QStringLiteral("\r\n");
}

std::optional<QString> stationByte(const QString &Slaveaddr)
{
    // Blank or mistyped text and numbers outside the range end here; after this the cast to int
    // cannot lose anything. Station 16, for example, becomes the digits 10.
    const std::optional<qint64> address = parseWholeNumber(Slaveaddr, 0, 255);
    if (!address)
        return std::nullopt;
    return codec::twoDigitHex(static_cast<int>(*address));
}

QString stationAddressMessage()
{
    return Pipeline::tr("站地址须为 0 到 255 之间的整数 (0 为广播地址)");
}

Pipeline::Pipeline(modbus::LineScheduler *scheduler, QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_comm(scheduler->comm())
{
    // A request is logged when it goes on the line, which may be after a running transaction.
    connect(m_scheduler, &modbus::LineScheduler::frameSent, this,
            [this](const QByteArray &frame, modbus::Sender sender) {
                if (sender == modbus::Sender::Buttons)
                    log(QCoreApplication::translate("Pipeline", "发送: ") + kCrLf +
                        codec::GetHEXString(frame));
            });
    // The form's rule: a frame that arrives with nothing outstanding is decoded as the last kind.
    m_scheduler->setIdleFrameHandler([this] { return !scanOwnsLine() && m_cmdType; },
                                     [this](const QByteArray &frame) {
                                         // The predicate above is false during a scan and until a
                                         // kind is set, so this runs only when a decoder kind can
                                         // be looked up.
                                         m_recvBuff = frame;
                                         handleReply(m_recvBuff);
                                     });
    connect(m_comm, &cComm::AdapterEcho, this, [this] { log(adapterEchoLine()); });
}

Pipeline::~Pipeline()
{
    // The idle handlers and the done callback of a submitted request capture this, so they have to
    // go before the object does. The scheduler must therefore outlive the pipeline.
    m_scheduler->setIdleFrameHandler({}, {});
    m_scheduler->cancelSender(modbus::Sender::Buttons);
}

QString adapterEchoLine()
{
    return QCoreApplication::translate("Pipeline", "检测到适配器回显, 已自动忽略");
}

void Pipeline::setDecoder(int kind, Decoder decoder)
{
    m_decoders[kind] = std::move(decoder);
}

void Pipeline::log(const QString &text)
{
    // The permission is asked anew for each text, so switching the monitor on or off takes effect
    // with the next line; without a permission function nothing is logged.
    if (monitorAllowed() && m_monitor)
        m_monitor(text);
}

int Pipeline::expectedReplyLength(const QByteArray &request)
{
    // A read reply holds station, function, byte count, two bytes per register and two of CRC. A
    // count of 00 01 gives 5 + 2 * 1 = 7 bytes, 00 08 gives 21. The size test keeps the count
    // bytes within the frame.
    if (request.size() >= 6 && static_cast<std::uint8_t>(request.at(1)) == 0x03)
        return 5 + 2 * ((static_cast<std::uint8_t>(request.at(4)) << 8) |
                        static_cast<std::uint8_t>(request.at(5)));
    // Function 06 echoes the request; function 16 answers with address and count.
    return 8;
}

bool Pipeline::SendHexCommand(const QString &requestText)
{
    const std::optional<QByteArray> frame = codec::buildFrame(requestText);
    if (!frame)
        return false; // no frame may be sent for text that is not hex text
    if (!m_comm->PortOpen()) {
        if (m_message)
            m_message({tr("串口未打开!")});
        return false;
    }
    if (m_comm->Reconnecting()) {
        if (m_message)
            m_message({tr("线路正在重新连接")});
        return false;
    }
    // The check sees the finished frame, CRC included, and stands before the scan branch so that
    // it covers both ways onto the line.
    if (m_sendCheck && !m_sendCheck(*frame))
        return false;
    if (scanOwnsLine()) {
        // The scan owns the port: the frame goes out beside it, and its reply is the scan's.
        m_comm->SendData(*frame);
        log(QCoreApplication::translate("Pipeline", "发送: ") + kCrLf +
            codec::GetHEXString(*frame));
        return true;
    }
    modbus::Transaction t;
    t.request = *frame;
    t.expectedReplyLength = expectedReplyLength(*frame);
    t.completion = modbus::Transaction::Completion::FrameEnd;
    t.sender = modbus::Sender::Buttons;
    t.done = [this](const modbus::Result &result) { replyOutcome(result); };
    m_scheduler->submit(std::move(t));
    return true;
}

void Pipeline::replyOutcome(const modbus::Result &result)
{
    // The first four outcomes brought nothing to show, so they end silently.
    switch (result.outcome) {
    case modbus::Outcome::Pending:
    case modbus::Outcome::Withdrawn:
    case modbus::Outcome::LineClosed:
    case modbus::Outcome::LineLost:
        return;
    case modbus::Outcome::NoReply:
        if (result.gatewayException != 0)
            handleReply(result.reply); // the gateway's exception, in its own words
        else
            log(QCoreApplication::translate("Pipeline", "无应答 (等待 %1 ms)")
                    .arg(result.waited.count()));
        if (modbus::gatewayMayBroadcast(result))
            log(modbus::gatewayBroadcastText());
        return;
    case modbus::Outcome::WrongReply:
        // A gateway's frame with a header fault answers no request: no decoder may see it.
        if (modbus::isHeaderFault(result.fault)) {
            log(modbus::outcomeWords(result));
            return;
        }
        // Bytes that went on past the deadline are no frame: no decoder may see them.
        if (result.fault == modbus::ReplyFault::LineNoise) {
            log(modbus::lineNoiseText(result.received));
            return;
        }
        [[fallthrough]];
    default:
        // beginScan clears the kind, so the reply to a button's request from before the scan is
        // dropped here unless a button has set a kind since.
        if (!m_cmdType)
            return;
        m_recvBuff = result.reply;
        handleReply(m_recvBuff);
        // A write reply can be byte for byte its request, which an echoing adapter would also
        // produce. While it is not known whether the adapter echoes, the remark follows the logged
        // frame.
        if (!m_comm->echoKnown() && result.reply == result.request &&
            modbus::replyMayEqualRequest(result.request))
            log(modbus::unconfirmedWriteText());
    }
}

void Pipeline::beginScan()
{
    m_cmdType.reset();
    m_scheduler->hold();
}

void Pipeline::endScan()
{
    m_scheduler->release();
}

bool Pipeline::scanOwnsLine() const
{
    return m_scheduler->held();
}

void Pipeline::handleReply(const QByteArray &reply)
{
    // Shorter input cannot even hold the two CRC bytes.
    if (reply.size() < 2)
        return;
    if (!codec::CheckCRC(reply, static_cast<int>(reply.size())))
        return;
    const bool exception = modbus::isExceptionReply(reply);
    // An exception carries a code instead of data, so it skips the decoder and is only logged.
    if (!exception && m_cmdType) {
        const auto decoder = m_decoders.find(*m_cmdType);
        if (decoder != m_decoders.end() && decoder->second)
            decoder->second(reply);
    }
    log(tr("接收: ") + kCrLf + codec::GetHEXString(reply));
    if (exception)
        log(exceptionLine(reply));
}

void Pipeline::setExceptionNote(int kind, ExceptionNote note)
{
    m_exceptionNotes[kind] = std::move(note);
}

QString Pipeline::exceptionLine(const QByteArray &reply) const
{
    QString line = modbus::exceptionLine(reply);
    // With no kind set the end iterator stands in, so the empty optional is never dereferenced.
    const auto note = m_cmdType ? m_exceptionNotes.find(*m_cmdType) : m_exceptionNotes.end();
    if (note != m_exceptionNotes.end() && note->second) {
        // Byte 2 follows station and function and is the exception code: 01 83 02 gives 2.
        const QString meaning = note->second(static_cast<std::uint8_t>(reply.at(2)));
        if (!meaning.isEmpty())
            line += QStringLiteral(": ") + meaning;
    }
    return line;
}
