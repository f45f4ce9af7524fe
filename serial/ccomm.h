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

class QTimer;

// The one object that touches a serial port: opens it with the line settings, writes whole
// frames, and gathers received bytes by polling on a lent timer. OnComm tells that a received
// frame has ended (bytes, then more than FrameGapMs of silence).
class cComm : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReadBlock = 1024;
    static constexpr int kBufferSize = 20480;
    static constexpr int kPollIntervalMs = 50;
    // The longest the port list waits at start for the host names of network ports.
    static constexpr std::chrono::milliseconds kNameLookupLimit{3000};

    enum OpenResult : std::int32_t { Opened = 0, OpenFailed = 1, AlreadyOpen = 2, BadRate = 3 };

    // A device that GetComPortList found but could not open, and why.
    struct PortFailure {
        std::int32_t port = 0;
        QString path;
        bool pinned = false; // named in the settings' [Ports]
        SioErrorKind kind = SioErrorKind::None;
        QString reason;
    };

    explicit cComm(QObject *parent = nullptr);
    ~cComm() override;

    void InitObject(QTimer *oFrmTimer);
    std::int32_t GetComPortList(QVector<std::int32_t> &outComPortList);
    // What the last GetComPortList left out and why (a tcp:// entry without a port, a host
    // name that does not resolve ...), one line per port.
    QStringList portListProblems() const { return m_portListProblems; }
    std::int32_t OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                          std::int32_t Parity);
    void CloseComm();
    void SendData(const QByteArray &arrData);
    QByteArray GetData();
    // The bytes held so far, left in place.
    QByteArray peekData() const { return m_dataBuff.left(m_dataLen); }
    // Drops every byte received so far, held or still waiting in the port, and the frame they
    // began: what comes next belongs to what is sent next.
    void DiscardReceived();
    std::int32_t DataLen() const { return m_dataLen; }
    bool PortOpen() const { return m_portOpen; }
    // The open port is a network serial server's (its map entry is tcp://HOST:PORT).
    bool NetworkPort() const { return m_portOpen && m_networkPort; }

    // Read-outs for the port panel and tests, and the clock of the frame-end rule.
    void setTickSource(TickSource source);
    std::int32_t portNo() const { return m_portNo; }
    std::int16_t baudCode() const { return m_baudCode; }
    std::int16_t parityCode() const { return m_parityCode; }
    std::int16_t stopBitsCode() const { return m_stopBitsCode; }
    // What the last successful open could not do and the port works without (the driver
    // refused the RS-485 direction control), for the user; empty when there is none.
    QString openNotice() const { return m_openNotice; }
    // The system's reason for the last failed open (empty when there is none).
    QString lastOpenError() const { return m_lastOpenError; }
    // What kind of failure that was (busy, no permission, no such device ...).
    SioErrorKind lastOpenErrorKind() const { return m_lastOpenErrorKind; }
    // The adapter's echo (settings "Ports"/"COMn.echo", read at each open): the copy of a
    // request that an adapter hands back is dropped before anyone sees the received bytes.
    modbus::EchoMode echoMode() const { return m_echo.mode(); }
    bool echoing() const { return m_echo.echoing(); }
    // The devices the last GetComPortList could not open: every pinned one, and the system's
    // ones held by another program or forbidden to the user (not those without hardware).
    QVector<PortFailure> lastListFailures() const { return m_listFailures; }
    // How the port was lost (HungUp, Vanished, or Lost with a reason), None before a loss.
    SioErrorKind lastLossKind() const { return m_lastLossKind; }

signals:
    void OnComm();
    void OnSend(const QByteArray &SendBytes);
    // Bytes were added to the held ones (read as soon as the port said they arrived).
    void BytesArrived();
    void PortOpened();
    // Closed by CloseComm (a lost port raises PortLost instead).
    void PortClosed();
    // The open port's device went away (unplugged, far end closed); raised once, port closed.
    void PortLost(const QString &reason);
    // The first echo of a request was dropped since the port was opened.
    void AdapterEcho();

private:
    bool ConfigurePort();
    void pollTick();
    // Takes what the port holds into the buffer; true when bytes came.
    bool readInto(std::uint32_t now);
    void readArrived();
    void portLost();
    void openFailed();
    void dropEcho(bool frameEnded);
    void noteListFailure(std::int32_t port);

    QByteArray m_readBuff;
    std::uint32_t m_lastRecvTick = 0;
    bool m_frameDone = true;
    std::int32_t m_frameGapMs = 100;
    QByteArray m_dataBuff;
    std::int32_t m_dataLen = 0;
    bool m_portOpen = false;
    std::int32_t m_portNo = 1;
    std::int16_t m_baudCode = 12;
    std::int16_t m_parityCode = 0;
    std::int16_t m_dataBitsCode = 3;
    std::int16_t m_stopBitsCode = 0;
    std::int16_t m_hwFlowCtrl = 0;
    std::int16_t m_swFlowCtrl = 0;
    std::int16_t m_dtrState = 1;
    std::int16_t m_rtsState = 1;
    // Lent by the owner, who may destroy it first.
    QPointer<QTimer> m_timer;
    TickSource m_tick;
    QString m_lastOpenError;
    QStringList m_portListProblems;
    QString m_openNotice;
    SioErrorKind m_lastOpenErrorKind = SioErrorKind::None;
    QVector<PortFailure> m_listFailures;
    SioErrorKind m_lastLossKind = SioErrorKind::None;
    // The port was lost with a frame still pending: poll until it is signalled, then stop.
    bool m_stopWhenFrameDone = false;
    bool m_networkPort = false;
    modbus::EchoFilter m_echo;
    std::int32_t m_echoFrom = 0; // where the bytes received after the last request begin
};
