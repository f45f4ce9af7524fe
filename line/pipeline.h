#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "base/messenger.h"
#include "modbus/outcome.h"

class cComm;
namespace modbus
{
class LineScheduler;
} // namespace modbus

// The station byte SS of every request: the two-digit hex form of the address typed in
// "站地址". Only a whole number 0 to 255 gives one, so a mistyped address never reaches the
// line as another station.
[[nodiscard]] std::optional<QString> stationByte(const QString &Slaveaddr);
// What the user is told when the address gives no station byte.
QString stationAddressMessage();
// The monitor's line, once per opened port, when the adapter's echo of a request was dropped.
QString adapterEchoLine();

// The road of a request and its reply: the request text becomes a frame with its CRC and goes
// on the line through the line scheduler; a received frame is taken 300 ms after its end,
// checked, handed to the decoder of the outstanding kind (CmdType) and logged. A request that
// gets no reply within the line's reply timeout adds one line saying so.
class Pipeline : public QObject
{
    Q_OBJECT
public:
    using Decoder = std::function<void(const QByteArray &reply)>;
    using TextSink = std::function<void(const QString &text)>;

    explicit Pipeline(modbus::LineScheduler *scheduler, QObject *parent = nullptr);
    ~Pipeline() override;

    void setDecoder(int kind, Decoder decoder);
    // What an exception means for a request of this kind, added to the monitor's exception
    // line; an empty text adds nothing.
    using ExceptionNote = std::function<QString(std::uint8_t exceptionCode)>;
    void setExceptionNote(int kind, ExceptionNote note);
    void setMonitor(TextSink addMonitorText) { m_monitor = std::move(addMonitorText); }
    void setMessenger(Messenger messenger) { m_message = std::move(messenger); }
    void setAllowMonitor(std::function<bool()> allowMonitor)
    {
        m_allowMonitor = std::move(allowMonitor);
    }
    // Asked before a frame goes on the line; a frame it refuses is not sent.
    using SendCheck = std::function<bool(const QByteArray &frame)>;
    void setSendCheck(SendCheck check) { m_sendCheck = std::move(check); }
    // The kind of the outstanding request: 0 for writes, a read kind per parameter; none from
    // the start of a scan until a button sets one.
    void setCmdType(std::int32_t kind) { m_cmdType = kind; }
    std::optional<std::int32_t> cmdType() const { return m_cmdType; }

    // A scan borrows Timer1 and the port: from its start, frame ends and ticks are not the
    // buttons' until it has ended and a button has set a kind again. While it runs the line
    // scheduler is held, and that is the one record of it running: a button pressed meanwhile
    // sets its kind, and the line stays the scan's.
    void beginScan();
    void endScan();
    // From beginScan() to endScan(): the scheduler's hold, nothing else.
    bool scanOwnsLine() const;

    // Returns whether the frame was handed to the line (sent at once when the line is idle).
    bool SendHexCommand(const QString &requestText);
    // What happens to the bytes taken 300 ms after a frame end: checks, decoder, log.
    void handleReply(const QByteArray &reply);
    // Length of the reply a request frame expects, CRC included.
    static int expectedReplyLength(const QByteArray &request);

private:
    bool monitorAllowed() const { return m_allowMonitor && m_allowMonitor(); }
    void log(const QString &text);
    QString exceptionLine(const QByteArray &reply) const;
    void replyOutcome(const modbus::Result &result);

    modbus::LineScheduler *m_scheduler;
    cComm *m_comm;
    std::map<int, Decoder> m_decoders;
    std::map<int, ExceptionNote> m_exceptionNotes;
    TextSink m_monitor;
    Messenger m_message;
    std::function<bool()> m_allowMonitor;
    SendCheck m_sendCheck;
    std::optional<std::int32_t> m_cmdType = 0;
    QByteArray m_recvBuff;
};
