#pragma once

#include "serial/portoptions.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>

class QTcpSocket;

// One connection to the raw TCP port of a serial device server: the RTU frames pass as they
// are, CRC included; the server's own line settings decide the rate on its serial side.
class TcpLine : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{3000};
    // The most dropped at connect from what was waiting: more than any reply can be.
    static constexpr qint64 kDropAtConnectLimit = 64 * 1024;

    enum class Failure {
        None,
        NameNotFound, // the host name did not resolve
        Refused,      // nothing listens at that port (or the server turned us away)
        Unreachable,  // no route to the network or host
        TimedOut,     // no answer to the connect within the time
        Lost,         // the connection closed while open
        Other,
    };

    explicit TcpLine(HostLookup lookup, QObject *parent = nullptr);
    ~TcpLine() override;

    // Looks the host up and connects, both within `timeout`. Meanwhile a local event loop runs
    // that repaints and fires timers but takes no user input, so that nothing the user does
    // can reach the port while it opens.
    bool open(const TcpAddress &address, std::chrono::milliseconds timeout = kConnectTimeout);
    void close();
    bool isOpen() const;
    bool opening() const { return m_opening; }
    // The connection closed while open; the bytes received before are still read.
    bool lost() const { return m_lost; }

    Failure failure() const { return m_failure; }
    // The system's (or the resolver's) words for the failure.
    QString reason() const { return m_reason; }
    // What failed, in the form's language, naming host and port and with the reason.
    QString failureText() const;
    TcpAddress address() const { return m_address; }

    // Hands the bytes to the system within `timeout`; the count handed over, or -1 once the
    // connection is gone.
    qint64 write(const char *data, qint64 length, std::chrono::milliseconds timeout);
    // Up to `max` received bytes (0 when none), or -1 once lost and every byte is taken.
    qint64 read(char *data, qint64 max);

    // Called from the event loop when bytes arrive or the connection goes.
    void setActivityHandler(std::function<void()> handler) { m_activity = std::move(handler); }

private:
    void fail(Failure failure, const QString &reason);
    void connectionGone();
    void dropWaiting(QTcpSocket &socket);

    HostLookup m_lookup;
    QPointer<QTcpSocket> m_socket;
    TcpAddress m_address;
    bool m_opening = false;
    bool m_lost = false;
    QByteArray m_pending; // received before the loss, not yet read
    Failure m_failure = Failure::None;
    QString m_reason;
    std::chrono::milliseconds m_timeout{kConnectTimeout};
    std::function<void()> m_activity;
};
