#include "serial/tcpbackend.h"

#include "serial/tcpline.h"

namespace
{

class TcpBackend final : public SerialBackend
{
public:
    explicit TcpBackend(HostLookup lookup) : m_line(std::move(lookup)) {}
    ~TcpBackend() override { close(); }

    bool open(const QString &path) override
    {
        QString problem;
        const std::optional<TcpAddress> address = parseTcpAddress(path, &problem);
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
            if (m_line.lost() && !m_lostTold) {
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

    void close() override
    {
        m_line.setActivityHandler({});
        m_line.close();
    }

    bool configure(const LineSettings &settings) override
    {
        m_settings = settings;
        return true;
    }
    bool setFlowControl(LineFlow) override { return true; }
    bool setModemLine(ModemLine, bool) override { return true; }
    std::int32_t rate() const override { return m_settings.rate; }

    bool write(const QByteArray &bytes) override
    {
        const qint64 sent = m_line.write(bytes.constData(), bytes.size(), writeTimeout());
        if (sent == bytes.size())
            return true;
        m_error = {m_line.lost() ? SioErrorKind::Lost : SioErrorKind::WriteTimeout,
                   sent < 0 ? m_line.reason()
                            : QStringLiteral("%1 of %2 bytes not sent within %3 ms")
                                  .arg(bytes.size() - sent)
                                  .arg(bytes.size())
                                  .arg(writeTimeout().count())};
        return false;
    }

    std::int64_t read(char *buf, std::int64_t len) override { return m_line.read(buf, len); }
    SioError error() const override { return m_error; }

private:
    TcpLine m_line;
    LineSettings m_settings;
    SioError m_error;
    bool m_lostTold = false;
};

} // namespace

std::unique_ptr<SerialBackend> makeTcpBackend(HostLookup lookup)
{
    return std::make_unique<TcpBackend>(std::move(lookup));
}
