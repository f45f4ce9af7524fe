#pragma once

#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

// Peers on the loopback interface for the network port's tests.
namespace tcptest
{

// A port of 127.0.0.1 where nothing listens (taken from the system, then let go).
quint16 closedPort();

// A listening socket whose backlog is full: a further connect gets no answer at all, so on
// loopback it times out as it would towards a host that drops it.
class FullListener
{
public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;
    bool ready() const { return m_full; }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    QList<int> m_clients;
    quint16 m_port = 0;
    bool m_full = false;
};

// A server of one connection that does with every chunk received what the test says.
class ScriptedServer : public QObject
{
public:
    using Handler = std::function<void(QTcpSocket &client, const QByteArray &received)>;
    explicit ScriptedServer(Handler handler);
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }
    QByteArray received() const { return m_received; }

private:
    QTcpServer m_server;
    Handler m_handler;
    int m_connections = 0;
    QByteArray m_received;
};

} // namespace tcptest
