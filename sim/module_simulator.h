#pragma once

#include "sim/line_settings.h"
#include "sim/modbus_slave.h"
#include "sim/register_map.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

namespace sim
{

// What became of one frame received on the line.
enum class Disposition {
    Answered,     // a valid request for this module; a reply (maybe an exception) follows
    Muted,        // would have been answered, but the module is told to stay silent
    OtherStation, // valid, but for another station
    BadCrc,       // wrong CRC, or too short to be a request
    ForeignLine,  // sent at a speed or stop-bit setting the module does not listen at
};

struct ReceivedFrame {
    QByteArray bytes;
    Disposition disposition = Disposition::BadCrc;
    LineSettings line; // what the far end had set while the bytes came
};

// A virtual TQM5516 on a pseudo-terminal: a Modbus RTU slave of the module's register map
// that paces its replies like a real line and listens only at its own rate and stop bits.
// Served over TCP instead, it is a module behind a network serial server: the RTU frames pass
// unchanged and the server's own line settings (taken to be the module's) decide the rate.
// It runs in the caller's event loop.
class ModuleSimulator : public QObject
{
    Q_OBJECT
public:
    struct Options {
        int address = 1;
        // Every station on the line; empty: `address` alone. The first is this object, each
        // further one a module of its own (own registers, its ID one above the one before),
        // answering on this object's pseudo-terminal.
        QList<int> addresses;
        int baud = 9600;   // any rate; one outside the module's table reads back as baud code 0
        int stopBits = 1;  // 1 or 2
        QString statePath; // registers kept here across runs; empty: not kept
        QString logPath;   // RX/TX lines appended here; empty: no log
        // Step of the measured values' pattern; zero keeps them still until advanced.
        std::chrono::milliseconds measurementInterval{1000};
        // 0 or more: serve RTU over TCP on this port of tcpHost instead of a pseudo-terminal,
        // one client at a time, at any rate the client's server would be set to; 0 picks a
        // free port (see tcpPort()).
        int tcpPort = -1;
        QString tcpHost = QStringLiteral("127.0.0.1");
        // Hand every byte received straight back before the reply, as a 2-wire RS-485 adapter
        // without echo suppression does.
        bool echo = false;
        // Drifting readings from this seed; none keeps the fixed repeating pattern.
        std::optional<std::uint32_t> seed;
        // The channel (1..8) whose sensor reads open, 0 for none; unset: CH8 in the fixed
        // pattern, none when drifting.
        std::optional<int> openChannel;
        // Refuse block reads (function 03 of more than one register) with exception 03.
        bool singleReads = false;
        // Refuse block writes (function 16 of more than one register) with exception 01.
        bool singleWrites = false;
    };
    using Clock = std::function<std::chrono::milliseconds()>;

    static constexpr std::chrono::milliseconds kTurnaround{3};
    static constexpr std::chrono::milliseconds kMinFrameGap{5};
    static constexpr std::chrono::milliseconds kResetWindow{2000};
    // A real module's receive buffer: bytes of one frame beyond it are lost, as in a UART.
    static constexpr int kReceiveBuffer = 256;
    // Clients that wait for their turn; beyond them the system's listen queue holds the rest.
    static constexpr int kWaitingClients = 30;
    // Frames kept in rawFrames() and sentFrames(); older ones are forgotten.
    static constexpr int kFrameHistory = 1000;

    explicit ModuleSimulator(QObject *parent = nullptr);
    explicit ModuleSimulator(const Options &options, QObject *parent = nullptr);
    ~ModuleSimulator() override;

    // Opens the pseudo-terminal (and the link to its slave side when linkPath is given).
    bool start(const QString &linkPath = {});
    // Closes the pseudo-terminal: the far end sees its device go. Removes the link.
    void stop();
    bool isRunning() const { return m_master >= 0 || m_server; }
    QString slavePath() const { return m_slavePath; }
    // Where a master reaches it: the slave path, or tcp://HOST:PORT.
    QString endpoint() const;
    // The port listened on while serving TCP, else 0.
    int tcpPort() const;
    // A TCP client is connected now.
    bool clientConnected() const { return m_client != nullptr; }
    QString linkPath() const { return m_linkPath; }
    QString errorString() const { return m_error; }
    // Why the state file named in the options did not load; empty when it did or is new. The
    // module then never writes that file.
    QString stateError() const { return m_stateError; }
    // Whether some program holds the slave side open, as last seen by the event loop. What
    // the module sends while nobody does is lost, as on a line whose far port is closed.
    // True when the system cannot tell.
    bool farEndOpen() const
    {
        return m_server ? m_client != nullptr : m_presence < 0 || m_farEndOpen;
    }

    // Registers. setReg sets any mapped register, bypassing the line's rules; a measured one
    // then keeps that value.
    bool hasReg(std::uint16_t address) const { return RegisterMap::isReadable(address); }
    std::uint16_t reg(std::uint16_t address) const { return m_map.value(address); }
    bool setReg(std::uint16_t address, std::uint16_t value);
    void advanceMeasurements() { m_map.advanceMeasurements(); }

    // Power: a power-up (and a restart) takes the line settings from their registers and
    // starts the window in which the communication reset works. A new clock keeps the time
    // since power-up as it was; an empty one means the steady clock.
    void setClock(Clock clock);
    void powerUp();
    std::chrono::milliseconds sincePowerUp() const;

    int activeAddress() const { return m_activeAddress; }
    int activeBaud() const { return m_activeBaud; }
    int activeStopBitsCode() const { return m_activeStopCode; }
    double activeStopBits() const;
    int activeParityCode() const { return m_activeParityCode; }

    // Traffic. receivedFrames: the valid requests addressed to this module; rawFrames: every
    // frame with what became of it; sentFrames: everything written to the line.
    QList<QByteArray> receivedFrames() const;
    QList<ReceivedFrame> rawFrames() const { return m_raw; }
    QList<QByteArray> sentFrames() const { return m_sent; }
    void clearFrames();
    int pendingReplies() const { return static_cast<int>(m_pending.size()); }

    // The modules on this line: this one first. station() finds one by its active address.
    QList<ModuleSimulator *> stations();
    ModuleSimulator *station(int address);

    // Faults.
    void injectRaw(const QByteArray &bytes); // written to the line now, as it is
    void setExtraReplyDelay(std::chrono::milliseconds delay) { m_extraDelay = delay; }
    void setMuted(bool muted) { m_muted = muted; }
    void setReplyAddress(std::optional<int> address) { m_replyAddress = address; }
    void setCorruptReplyCrc(bool corrupt) { m_corruptCrc = corrupt; }
    // Every request this module would answer gets this exception instead (a device of another
    // kind on the line, say); none: normal replies.
    void setExceptionReply(std::optional<std::uint8_t> code) { m_exceptionReply = code; }
    // Writes that reach this register get exception 03 (a value this module will not take);
    // none: every register as the map says.
    void setRefusedWrite(std::optional<std::uint16_t> address) { m_refusedWrite = address; }

signals:
    void frameReceived(const QByteArray &frame);
    void rawFrameReceived(const sim::ReceivedFrame &frame);
    void frameSent(const QByteArray &frame);

private:
    void onReadable();
    void takeBytes(const char *bytes, qsizetype size, const LineSettings &line);
    bool startTcp();
    void acceptClients();
    void takeNextClient();
    void forgetWaiting(QTcpSocket *client);
    void onClientReadable();
    void dropClient();
    void writeLine(const QByteArray &bytes);
    void onWritable();
    void readPresence();
    // Whether a program other than the module holds the slave side open.
    bool otherProgramHoldsPort() const;
    bool scanForHolders() const;
    void onFrameEnd();
    void takeFrame(const QByteArray &frame, const LineSettings &line, bool lineMatched);
    void answer(const QByteArray &request);
    void send(const QByteArray &bytes);
    void flushOut();
    void applyCommand(Command command, bool resetAllowed);
    void applyLineRegisters();
    bool lineMatches(const LineSettings &line) const;
    std::chrono::milliseconds frameGap() const;
    void saveState();
    void loadState();
    void log(const char *direction, const QByteArray &bytes);
    bool makeLink(const QString &path);

    Options m_options;
    RegisterMap m_map;
    Clock m_clock;
    QElapsedTimer m_steady;
    std::chrono::milliseconds m_powerUpAt{0};

    int m_activeAddress = 1;
    int m_activeBaud = 9600;
    int m_activeStopCode = 0;
    int m_activeParityCode = 0;

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_linkPath;
    QString m_error;
    QString m_stateError;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    int m_presence = -1; // inotify watch on the slave device: its opens and closes by others
    QSocketNotifier *m_presenceNotifier = nullptr;
    bool m_farEndOpen = false;
    QTimer m_frameGap;
    QTimer m_measurements;
    QByteArray m_inbox;
    bool m_inboxLineMatched = true;
    LineSettings m_inboxLine;
    bool m_inboxLineSteady = true; // the far end kept one setting for the whole frame
    QByteArray m_outbox;
    QList<QTimer *> m_pending; // one single-shot timer per reply on its way
    QTcpServer *m_server = nullptr;
    QTcpSocket *m_client = nullptr; // the one being served; later ones wait their turn
    QList<QTcpSocket *> m_waiting;  // in the order they came

    QList<ReceivedFrame> m_raw;
    QList<QByteArray> m_sent;
    QFile m_log;

    std::chrono::milliseconds m_extraDelay{0};
    bool m_muted = false;
    std::optional<int> m_replyAddress;
    bool m_corruptCrc = false;
    std::optional<std::uint8_t> m_exceptionReply;
    std::optional<std::uint16_t> m_refusedWrite;

    // Further stations on this line, and for one of them the module whose line carries it.
    QList<ModuleSimulator *> m_others;
    ModuleSimulator *m_carrier = nullptr;
};

} // namespace sim

Q_DECLARE_METATYPE(sim::ReceivedFrame)
