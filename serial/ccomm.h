#pragma once

#include "modbus/echo.h"
#include "serial/sio.h"
#include "serial/tickcount.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <chrono>
#include <cstdint>

class PortMap;
class QTimer;

// The one object that touches a serial port: opens it with the line settings, writes whole
// frames, and gathers received bytes. OnComm tells that a received frame has ended (bytes, then
// more than FrameGapMs of silence). Bytes are read as soon as the port tells that they came;
// the lent timer runs only while a frame end is due, and ticks until it is signalled.
//
// Each object has its own serial layer: another port object, even on the same number, can
// never close this one's device.
class cComm : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReadBlock = 1024;
    static constexpr int kBufferSize = 20480;
    static constexpr int kPollIntervalMs = 50;
    static constexpr int kFrameGapMs = 100;
    // The longest the port list waits at start for the host names of network ports.
    static constexpr std::chrono::milliseconds kNameLookupLimit{3000};
    // A network line that drops while a poller keeps it is connected again after this wait,
    // doubled after each failed attempt up to the most.
    static constexpr std::chrono::milliseconds kReconnectFirstWait{1000};
    static constexpr std::chrono::milliseconds kReconnectMostWait{30000};

    enum OpenResult : std::int32_t { Opened = 0, OpenFailed = 1, AlreadyOpen = 2, BadRate = 3 };

    // A device that GetComPortList found but could not open, and why.
    struct PortFailure {
        std::int32_t port = 0;
        QString path;
        bool pinned = false; // named in the settings' [Ports]
        SioErrorKind kind = SioErrorKind::None;
        QString reason;
    };

    // The map names the devices; an empty factory gives the machine's own serial devices.
    explicit cComm(const PortMap &ports, SerialBackendFactory backends = {},
                   QObject *parent = nullptr);
    ~cComm() override;

    void InitObject(QTimer *oFrmTimer);
    std::int32_t GetComPortList(QVector<std::int32_t> &outComPortList);
    // What the last GetComPortList found wrong in the settings' [Ports] (a tcp:// entry without
    // a port, a host name that does not resolve, an option not understood), one line each.
    QStringList portListProblems() const { return m_portListProblems; }
    std::int32_t OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                          std::int32_t Parity);
    void CloseComm();
    void SendData(const QByteArray &arrData);
    QByteArray GetData();
    // Drops every byte received so far, held or still waiting in the port, and the frame they
    // began: what comes next belongs to what is sent next.
    void DiscardReceived();
    std::int32_t DataLen() const { return m_dataLen; }
    bool PortOpen() const { return m_portOpen; }
    // The open port is a network serial server's (its map entry is tcp://HOST:PORT).
    bool NetworkPort() const { return m_portOpen && m_networkPort; }
    // The open port is a Modbus TCP gateway's (modbus-tcp://HOST[:PORT]).
    bool GatewayPort() const { return m_portOpen && m_gatewayPort; }
    // The bytes that went on the wire for a frame sent or received last (a gateway's MBAP frame);
    // the frame itself on every other line.
    QByteArray wireForm(const QByteArray &frame, bool sent) const;
    // The bytes held, without taking them.
    QByteArray peekData() const { return m_dataBuff.left(m_dataLen); }
    // At most this many bytes are held (never more than kBufferSize); the rest is dropped and
    // counted until GetData or DiscardReceived makes room. A transaction lowers it to one frame.
    void setHoldLimit(std::int32_t bytes);
    // Bytes dropped at the limit since the port was opened.
    std::int64_t droppedBytes() const { return m_dropped; }
    // The line of the open port (or of the last open), for the time a frame takes on it.
    std::int32_t lineRate() const;
    int bitsPerByte() const;
    // Start, data and one stop bit: the least time a byte can take on the line, whatever parity
    // and stop bits the far end sends with.
    int leastBitsPerByte() const;

    // The clock of the frame-end rule.
    void setTickSource(TickSource source);
    std::int32_t portNo() const { return m_portNo; }
    const PortMap &portMap() const { return m_ports; }
    // What the last successful open could not do and the port works without (the driver
    // refused the RS-485 direction control), for the user; empty when there is none.
    QString openNotice() const { return m_openNotice; }
    // The adapter's echo ("Ports"/"COMn.echo", taken at each open): the copy of a request that
    // an adapter hands back is dropped before anyone sees the received bytes.
    modbus::EchoMode echoMode() const { return m_echo.mode(); }
    bool echoing() const { return m_echo.echoing(); }
    // Whether the port is known to echo or known not to: until then a lone copy of a write may
    // be the adapter's echo as well as the module's reply.
    bool echoKnown() const { return m_echo.known(); }
    // The adapter's copy of the last request was dropped and nothing has come after it.
    bool echoOnly() const { return m_echo.echoOnly(); }
    // The system's reason for the last failed open (empty when there is none).
    QString lastOpenError() const { return m_lastOpenError; }
    // What kind of failure that was (busy, no permission, no such device ...).
    SioErrorKind lastOpenErrorKind() const { return m_lastOpenErrorKind; }
    // The devices the last GetComPortList could not open: every pinned one, and the system's
    // ones held by another program or forbidden to the user (not those without hardware).
    QVector<PortFailure> lastListFailures() const { return m_listFailures; }
    // How the port was lost (HungUp, Vanished, or Lost with a reason), None before a loss.
    SioErrorKind lastLossKind() const { return m_lastLossKind; }

    // A polling sender wants its network line back after a drop (one call each to keep and to
    // let go). While any keeps it, a tcp:// or modbus-tcp:// port whose connection drops stays
    // open and is connected again with a growing wait; once none does, the loss is handled as
    // an unplug (PortLost). Serial ports are never kept.
    void keepNetworkLine();
    void releaseNetworkLine();
    // The connection dropped and is being made again: the port counts as open, nothing goes out.
    bool Reconnecting() const { return m_portOpen && m_reconnecting; }
    // The wait before the next attempt.
    std::chrono::milliseconds reconnectWait() const { return m_reconnectWait; }

signals:
    void OnComm();
    void OnSend(const QByteArray &SendBytes);
    // Bytes were appended to those held.
    void BytesArrived();
    void PortOpened();
    // Closed by CloseComm (a lost port raises PortLost instead).
    void PortClosed();
    // The open port's device went away (unplugged, far end closed); raised once, port closed.
    void PortLost(const QString &reason);
    // The first echo of a request was dropped since the port was opened.
    void AdapterEcho();
    // A kept network line dropped (the port stays open) and is connected again (once each).
    void LineReconnecting(const QString &reason);
    void LineRestored();
    // A gateway's frame that is no reply to the request outstanding: a late one (of an earlier
    // request) or a wrong one (header fault). Never among the bytes held.
    void FrameUnmatched(const UnmatchedFrame &frame);

private:
    bool ConfigurePort();
    void pollTick();
    // The port said that bytes came (or that it went).
    void portReadable();
    // Appends what the port holds to the buffer; the read's result.
    std::int32_t readPort(std::uint32_t now);
    // The one place that starts or stops the lent timer once a port is open: it runs while a
    // frame end is due, or for one tick that has work (a loss to handle outside the device's
    // own signal).
    void schedulePolling(bool tickDue = false);
    void portLost();
    void reconnectLater();
    void tryReconnect();
    void stopReconnecting();
    // Every call that finds the device gone lands here, whichever sender made it: the loss is
    // handled once, from the event loop.
    void noteLoss();
    void openFailed();
    void noteListFailure(std::int32_t port);
    void listNetworkPorts(QMap<std::int32_t, bool> &listed);
    void dropEcho(bool frameEnded);
    // Takes the gateway's unmatched frames from the line; `late`: whatever they were, they came
    // before the request about to go.
    void takeUnmatched(bool late);
    void announceUnmatched();

    const PortMap &m_ports;
    Sio m_sio;

    QByteArray m_readBuff;
    std::uint32_t m_lastRecvTick = 0;
    bool m_frameDone = true;
    std::int32_t m_frameGapMs = kFrameGapMs;
    QByteArray m_dataBuff;
    std::int32_t m_dataLen = 0;
    std::int32_t m_holdLimit = kBufferSize;
    std::int64_t m_dropped = 0;
    bool m_portOpen = false;
    bool m_lossDue = false; // a loss was seen and PortLost is still to come
    std::int32_t m_portNo = 1;
    std::int16_t m_baudCode = 12; // 9600 bit/s
    std::int16_t m_parityCode = kSioParityNone;
    std::int16_t m_dataBitsCode = kSioData8;
    std::int16_t m_stopBitsCode = kSioStop1;
    std::int16_t m_hwFlowCtrl = 0;
    std::int16_t m_swFlowCtrl = 0;
    std::int16_t m_dtrState = 1;
    std::int16_t m_rtsState = 1;
    // Lent by the owner, who may destroy it first.
    QPointer<QTimer> m_timer;
    TickSource m_tick;
    QString m_lastOpenError;
    SioErrorKind m_lastOpenErrorKind = SioErrorKind::None;
    QVector<PortFailure> m_listFailures;
    SioErrorKind m_lastLossKind = SioErrorKind::None;
    QStringList m_portListProblems;
    QString m_openNotice;
    bool m_networkPort = false;
    bool m_gatewayPort = false;
    modbus::EchoFilter m_echo;
    std::int32_t m_echoFrom = 0; // where the bytes received after the last request begin
    std::vector<UnmatchedFrame> m_unmatched; // taken from the line, not yet announced
    int m_lineKeepers = 0;
    bool m_reconnecting = false;
    QString m_lossReason;
    std::chrono::milliseconds m_reconnectWait{kReconnectFirstWait};
    QTimer *m_reconnect = nullptr;
};
