/*
 * Provides loopback peers for connection tests: a port that refuses, a listener that leaves
 * connects unanswered, and a server that hands received bytes to a callback. The first two use no
 * event loop, while the scripted server works through Qt signals and needs one. Ports are picked
 * by the system, so tests must ask for the number.
 */
#include "tests/support/tcpfixtures.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tcptest
{

// Returns 0 when listening fails. The port is not reserved, so another process could take it
// afterwards.
quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Any failure returns early with ready() false, so a test should check it before relying on
// port().
FullListener::FullListener()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        ::listen(m_listener, 0) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return;
    m_port = ntohs(address.sin_port);
    // Connections that are never accepted fill the queue; the first that stays unanswered for
    // a while shows that it is full.
    for (int i = 0; i < 64 && !m_full; ++i) {
        // Non-blocking, so connect returns at once and the 300 ms poll decides: a timeout means
        // the queue is full, while a completed or refused connect makes the socket ready.
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (client < 0)
            return;
        ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address);
        pollfd p{client, POLLOUT, 0};
        if (::poll(&p, 1, 300) == 0)
            m_full = true;
        // Kept open until the destructor, as these pending connections are what fills the queue.
        m_clients << client;
    }
}

FullListener::~FullListener()
{
    for (int client : std::as_const(m_clients))
        ::close(client);
    if (m_listener >= 0)
        ::close(m_listener);
}

ScriptedServer::ScriptedServer(Handler handler) : m_handler(std::move(handler))
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            ++m_connections;
            client->setParent(this);
            // A chunk is whatever has arrived, so one message may come split or joined with the
            // next. It is added to m_received before the handler runs, and all clients share that
            // buffer.
            connect(client, &QTcpSocket::readyRead, this, [this, client] {
                const QByteArray bytes = client->readAll();
                m_received += bytes;
                if (m_handler)
                    m_handler(*client, bytes);
            });
        }
    });
}

} // namespace tcptest
