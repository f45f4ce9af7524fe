/*
 * Opens one TCP connection from within a local event loop, moves bytes over it and turns a break
 * into a lost state. open() spends a single time limit on name lookup and connect, then installs
 * the handlers that report arriving bytes and the end of the connection. When the connection goes,
 * the unread bytes move from the socket to m_pending, and read() serves them before it returns -1.
 * A lost line still holds its socket, so close() has to come before the next open().
 */
#include "serial/tcpline.h"

#include "serial/hostlookup.h"
#include "serial/serialbackend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

// An empty lookup is replaced by the network one here, so open() calls m_lookup without testing
// it.
TcpLine::TcpLine(HostLookup lookup, QObject *parent)
    : QObject(parent), m_lookup(lookup ? std::move(lookup) : networkHostLookup())
{
}

TcpLine::~TcpLine()
{
    close();
}

// A lost connection still counts as open until close(), so that its owner can take the bytes left
// in m_pending and then see the loss.
bool TcpLine::isOpen() const
{
    return m_socket && !m_opening &&
           (m_lost || m_socket->state() == QAbstractSocket::ConnectedState);
}

// Only records the failure; the caller still has to return or take the socket down.
void TcpLine::fail(Failure failure, const QString &reason)
{
    m_failure = failure;
    m_reason = reason;
}

bool TcpLine::open(const TcpAddress &address, std::chrono::milliseconds timeout)
{
    // The local event loop below can lead back into this method, so a second open is refused while
    // one is under way, and also while a socket is still held, lost or not.
    if (m_opening || m_socket)
        return false;
    m_address = address;
    m_timeout = timeout;
    m_lost = false;
    m_pending.clear();
    fail(Failure::None, QString());
    m_opening = true;

    // One deadline covers both waits: with 3000 ms, a lookup that takes 1000 leaves 2000 for the
    // connect. The deadline decides when time is up; the timer only wakes the loop so that it is
    // looked at.
    const QDeadlineTimer deadline(timeout);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(timeout);
    // Code run by the local loop may delete this object. Each wait reports that, and open() then
    // returns without touching a member.
    const QPointer<TcpLine> self(this);
    const auto waitHere = [&loop, &self] {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        return !self.isNull();
    };

    // The name first, within the same time.
    struct Lookup {
        bool done = false;
        HostLookupResult result;
    };
    // Shared with the callback, which may answer after open() has given up: it then writes to a
    // result that still exists and finds the loop pointer null. An answer given at once sets done
    // before the first wait, so no wait takes place.
    auto looked = std::make_shared<Lookup>();
    QPointer<QEventLoop> loopAlive(&loop);
    m_lookup(address.host, [looked, loopAlive](const HostLookupResult &result) {
        looked->done = true;
        looked->result = result;
        if (loopAlive)
            loopAlive->quit();
    });
    while (!looked->done && !deadline.hasExpired())
        if (!waitHere())
            return false;
    if (!looked->done || looked->result.addresses.isEmpty()) {
        m_opening = false;
        if (!looked->done)
            fail(Failure::TimedOut,
                 QStringLiteral("name lookup took longer than %1 ms").arg(timeout.count()));
        else
            fail(Failure::NameNotFound, looked->result.error);
        return false;
    }

    auto *socket = new QTcpSocket(this);
    m_socket = socket;
    bool settled = false;
    // The loop is the context object of this connection and the next, so both end with it and
    // cannot touch settled after open() has returned.
    connect(socket, &QTcpSocket::connected, &loop, [&settled, &loop] {
        settled = true;
        loop.quit();
    });
    connect(socket, &QTcpSocket::errorOccurred, &loop, [&settled, &loop] {
        settled = true;
        loop.quit();
    });
    // Only the first address of the lookup is tried.
    socket->connectToHost(QHostAddress(looked->result.addresses.first()), address.port);
    while (!settled && !deadline.hasExpired())
        if (!waitHere())
            return false;
    m_opening = false;
    if (socket->state() == QAbstractSocket::ConnectedState)
        dropWaiting(*socket);

    // Tested again instead of in an else branch, because dropping the waiting bytes can itself
    // find that the server has closed. An unsettled wait means the deadline passed; otherwise the
    // socket's error chooses the failure.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        const QAbstractSocket::SocketError error = socket->error();
        if (!settled)
            fail(Failure::TimedOut, QStringLiteral("no answer within %1 ms").arg(timeout.count()));
        else if (error == QAbstractSocket::ConnectionRefusedError)
            fail(Failure::Refused, socket->errorString());
        else if (error == QAbstractSocket::NetworkError)
            fail(Failure::Unreachable, socket->errorString());
        else if (error == QAbstractSocket::SocketTimeoutError)
            fail(Failure::TimedOut, socket->errorString());
        else if (error == QAbstractSocket::HostNotFoundError)
            fail(Failure::NameNotFound, socket->errorString());
        else
            fail(Failure::Other, socket->errorString());
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        m_socket = nullptr;
        return false;
    }

    // Frames leave at once; a server that vanished without a word is found in the end.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // Once this many bytes wait unread the socket stops taking more, and TCP holds the server
    // back.
    socket->setReadBufferSize(kLineReadBuffer);
    disconnect(socket, nullptr, &loop, nullptr);
    connect(socket, &QTcpSocket::readyRead, this, [this] {
        if (m_activity)
            m_activity();
    });
    connect(socket, &QTcpSocket::disconnected, this, &TcpLine::connectionGone);
    // Errors that leave the connection up are ignored. One break may arrive through both this
    // signal and disconnected; connectionGone() acts on the first.
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket && m_socket->state() != QAbstractSocket::ConnectedState)
            connectionGone();
    });
    return true;
}

void TcpLine::dropWaiting(QTcpSocket &socket)
{
    // What a server hands a new connection at once was meant for an earlier one (a reply to a
    // program that has gone). Bounded, so that a server that never stops cannot hold the open.
    qint64 dropped = socket.readAll().size();
    // A wait of 0 takes only what has already arrived. The limit is tested between reads, so the
    // last chunk may go beyond it.
    while (dropped < kDropAtConnectLimit && socket.waitForReadyRead(0))
        dropped += socket.readAll().size();
}

void TcpLine::connectionGone()
{
    if (m_lost || !m_socket)
        return;
    m_lost = true;
    // From here on read() uses this copy and no longer the socket.
    m_pending += m_socket->read(kLineReadBuffer - m_pending.size());
    // UnknownSocketError is what a socket reports when no error was recorded, so such a close gets
    // the same words as one by the remote host.
    const QString why = m_socket->error() == QAbstractSocket::RemoteHostClosedError ||
                                m_socket->error() == QAbstractSocket::UnknownSocketError
                            ? QStringLiteral("The remote host closed the connection")
                            : m_socket->errorString();
    fail(Failure::Lost, why);
    // Handled from the event loop, as a serial port's loss is: never under the caller's read.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_activity)
                m_activity();
        },
        Qt::QueuedConnection);
}

void TcpLine::close()
{
    if (!m_socket)
        return;
    // The member is cleared and the signals are cut before abort(), so that a wanted close is not
    // taken for a loss. deleteLater() keeps the socket alive when close() is called from one of
    // its own signals.
    QTcpSocket *socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    m_lost = false;
    m_pending.clear();
}

qint64 TcpLine::write(const char *data, qint64 length, std::chrono::milliseconds timeout)
{
    if (!m_socket || m_lost || m_opening)
        return -1;
    if (m_socket->write(data, length) != length) {
        fail(Failure::Other, m_socket->errorString());
        return -1;
    }
    const QDeadlineTimer deadline(timeout);
    // Signals delivered during the wait can lose or close the line, so both are tested again on
    // each turn and after the loop. If 100 bytes went into an empty queue and 30 are still there
    // at the deadline, the result is 70.
    while (m_socket && m_socket->bytesToWrite() > 0 && !m_lost) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !m_socket->waitForBytesWritten(static_cast<int>(left)))
            break;
    }
    if (!m_socket || m_lost)
        return -1;
    return length - m_socket->bytesToWrite();
}

qint64 TcpLine::read(char *data, qint64 max)
{
    if (m_opening)
        return 0;
    if (!m_socket)
        return -1;
    if (!m_lost)
        return m_socket->read(data, max);
    // The -1 comes only after the saved bytes are gone, so a reply received just before the loss
    // still reaches the reader.
    if (m_pending.isEmpty())
        return -1;
    const qint64 n = std::min<qint64>(max, m_pending.size());
    std::memcpy(data, m_pending.constData(), static_cast<size_t>(n));
    m_pending.remove(0, n);
    return n;
}

QString TcpLine::failureText() const
{
    const QString where = m_address.text();
    QString text;
    switch (m_failure) {
    case Failure::None:
        return QString();
    case Failure::NameNotFound:
        text = QCoreApplication::translate("serial", "找不到主机名 %1 (网络端口 %2)")
                   .arg(m_address.host, where);
        break;
    case Failure::Refused:
        text = QCoreApplication::translate(
                   "serial", "网络串口服务器 %1 拒绝连接, 请检查地址, 端口号和服务器设置")
                   .arg(where);
        break;
    case Failure::Unreachable:
        text = QCoreApplication::translate("serial", "网络串口服务器 %1 不可达, 请检查网络连接")
                   .arg(where);
        break;
    case Failure::TimedOut:
        // The limit is shown in seconds: 3000 ms gives 3, 1500 ms gives 1.5.
        text = QCoreApplication::translate("serial", "连接网络串口服务器 %1 超时 (%2 秒内无应答)")
                   .arg(where)
                   .arg(m_timeout.count() / 1000.0);
        break;
    case Failure::Lost:
        text = QCoreApplication::translate("serial", "与网络串口服务器 %1 的连接已断开").arg(where);
        break;
    case Failure::Other:
        text = QCoreApplication::translate("serial", "无法连接网络串口服务器 %1").arg(where);
        break;
    }
    if (!m_reason.isEmpty())
        text +=
            QStringLiteral("\r\n") + QCoreApplication::translate("serial", "系统原因: ") + m_reason;
    return text;
}
