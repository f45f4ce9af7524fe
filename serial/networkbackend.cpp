/*
 * Lets the serial layers use a TCP connection as if it were a port. open() connects first and then
 * installs one handler, through which activity on m_line reaches the subclass and then m_handlers.
 * Failures are kept in m_error.
 */
#include "serial/networkbackend.h"

NetworkBackend::NetworkBackend(HostLookup lookup, Parse parse)
    : m_line(std::move(lookup)), m_parse(parse)
{
}

bool NetworkBackend::open(const QString &path)
{
    QString problem;
    const std::optional<TcpAddress> address = m_parse(path, &problem);
    if (!address) {
        m_error = {SioErrorKind::BadParameter, QStringLiteral("%1: %2").arg(path, problem)};
        return false;
    }
    if (!m_line.open(*address)) {
        m_error = {SioErrorKind::Network, m_line.failureText()};
        return false;
    }
    m_error = {};
    m_lostTold = false;
    m_line.setActivityHandler([this] {
        activity();
        if (m_line.lost() && !m_lostTold) {
            // Set before the call, so that activity arriving from inside the lost handler does not
            // tell the loss twice.
            m_lostTold = true;
            m_error = {SioErrorKind::Lost, m_line.reason()};
            if (m_handlers.lost)
                m_handlers.lost(m_error);
        }
        if (m_handlers.readable)
            m_handlers.readable();
    });
    return true;
}

void NetworkBackend::close()
{
    // Removed first, so that closing the line here is not told as a loss.
    m_line.setActivityHandler({});
    m_line.close();
}

bool NetworkBackend::configure(const LineSettings &settings)
{
    m_settings = settings;
    return true;
}

bool NetworkBackend::sendAll(const QByteArray &bytes)
{
    const qint64 sent = m_line.write(bytes.constData(), bytes.size(), writeTimeout());
    if (sent == bytes.size())
        return true;
    // With 3 of 8 bytes sent the text says that 5 are missing; a negative result takes the line's
    // own reason.
    m_error = {m_line.lost() ? SioErrorKind::Lost : SioErrorKind::WriteTimeout,
               sent < 0 ? m_line.reason()
                        : QStringLiteral("%1 of %2 bytes not sent within %3 ms")
                              .arg(bytes.size() - sent)
                              .arg(bytes.size())
                              .arg(writeTimeout().count())};
    return false;
}
