#pragma once

#include "serial/portoptions.h"
#include "serial/serialbackend.h"
#include "serial/tcpline.h"

#include <optional>

// What the network lines below the serial calls share: a TCP connection to the address their
// entry names, line settings that are kept and reported but change nothing on the wire (the
// server's own settings decide them), and a connection that closes told as a lost line, as an
// unplugged adapter is.
class NetworkBackend : public SerialBackend
{
public:
    using Parse = std::optional<TcpAddress> (*)(const QString &path, QString *problem);

    NetworkBackend(HostLookup lookup, Parse parse);

    bool open(const QString &path) override;
    void close() override;
    bool configure(const LineSettings &settings) override;
    bool setFlowControl(LineFlow) override { return true; }
    bool setModemLine(ModemLine, bool) override { return true; }
    std::int32_t rate() const override { return m_settings.rate; }
    SioError error() const override { return m_error; }

protected:
    // Before the readers hear of new activity on the connection.
    virtual void activity() {}
    // Sends the whole of `bytes` within the write timeout, or tells why not.
    bool sendAll(const QByteArray &bytes);

    TcpLine m_line;
    SioError m_error;

private:
    Parse m_parse;
    LineSettings m_settings;
    bool m_lostTold = false;
};
