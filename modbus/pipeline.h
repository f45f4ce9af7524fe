#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class QTimer;
class cComm;

// The station byte SS of every request: the two-digit hex form of the address typed in
// "站地址". Only a whole number 0 to 255 gives one, so a mistyped address never reaches the
// line as another station.
[[nodiscard]] std::optional<QString> stationByte(const QString &Slaveaddr);
// What the user is told when the address gives no station byte.
QString stationAddressMessage();
// The monitor's line, once per opened port, when the adapter's echo of a request was dropped.
QString adapterEchoLine();

// The road of a request and its reply: the request text becomes a frame with its CRC and goes
// on the line; a received frame is taken 300 ms after its end, checked, handed to the decoder
// of the outstanding kind (CmdType) and logged.
class Pipeline : public QObject
{
    Q_OBJECT
public:
    using Decoder = std::function<void(const QByteArray &reply)>;
    using TextSink = std::function<void(const QString &text)>;

    Pipeline(cComm *comm, QTimer *timer1, QObject *parent = nullptr);

    void setDecoder(int kind, Decoder decoder);
    void setMonitor(TextSink addMonitorText) { m_monitor = std::move(addMonitorText); }
    void setMessenger(TextSink showInformation) { m_message = std::move(showInformation); }
    void setAllowMonitor(std::function<bool()> allowMonitor)
    {
        m_allowMonitor = std::move(allowMonitor);
    }
    // While a scan borrows Timer1 and the port, frame ends and ticks are the scan's alone.
    void setScanActive(bool active) { m_scanActive = active; }
    bool scanActive() const { return m_scanActive; }

    // Returns whether the frame went on the line.
    bool SendHexCommand(const QString &requestText);
    void oComm_OnComm();
    void timer1Tick();
    void ProcessReply();
    // Steps of ProcessReply after the bytes were taken: checks, decoder, log.
    void handleReply(const QByteArray &reply);

    std::int32_t CmdType = 0;
    QByteArray RecvBuff;

private:
    bool monitorAllowed() const { return m_allowMonitor && m_allowMonitor(); }
    void log(const QString &text);

    cComm *m_comm;
    QTimer *m_timer1;
    std::map<int, Decoder> m_decoders;
    TextSink m_monitor;
    TextSink m_message;
    std::function<bool()> m_allowMonitor;
    bool m_scanActive = false;
};
