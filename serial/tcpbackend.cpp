/*
 * Passes bytes unchanged between the serial calls and one TCP connection, supplying the address
 * parser, write and read while the network base class does the rest.
 */
#include "serial/tcpbackend.h"

#include "serial/networkbackend.h"

namespace
{

class TcpBackend final : public NetworkBackend
{
public:
    explicit TcpBackend(HostLookup lookup) : NetworkBackend(std::move(lookup), parseTcpAddress) {}
    ~TcpBackend() override { close(); }

    bool write(const QByteArray &bytes) override { return sendAll(bytes); }
    std::int64_t read(char *buf, std::int64_t len) override { return m_line.read(buf, len); }
};

} // namespace

std::unique_ptr<SerialBackend> makeTcpBackend(HostLookup lookup)
{
    return std::make_unique<TcpBackend>(std::move(lookup));
}
