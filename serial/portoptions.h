#pragma once

#include "modbus/echo.h"
#include "serial/rs485request.h"

#include <QList>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

// What settings section "Ports" says about a port besides its device: a network serial server
// (COMn=tcp://HOST:PORT), the adapter's echo (COMn.echo) and the RS-485 direction control
// (COMn.rs485, COMn.rs485DelayBeforeMs, COMn.rs485DelayAfterMs, COMn.rs485RtsOnSend).

// A raw TCP port of a serial device server, carrying the RTU frames unchanged.
struct TcpAddress {
    QString host; // a name or an address, without brackets
    quint16 port = 0;
    // "HOST:PORT", an IPv6 address in brackets.
    QString text() const;
    friend bool operator==(const TcpAddress &, const TcpAddress &) = default;
};

// Whether a "Ports" value names a network port (it begins with tcp://, in any case).
bool isTcpEntry(const QString &value);

// "tcp://HOST:PORT" with a port 1 to 65535; an IPv6 address in brackets. On a bad value:
// nothing, and what is wrong with it (in the form's language) in *problem.
std::optional<TcpAddress> parseTcpAddress(const QString &value, QString *problem = nullptr);

// A Modbus TCP gateway (COMn=modbus-tcp://HOST[:PORT]): the RTU frames of the layers above go
// out with an MBAP header and without their CRC, the station as the unit identifier.
inline constexpr quint16 kModbusTcpPort = 502;
bool isModbusTcpEntry(const QString &value);
// "modbus-tcp://HOST[:PORT]", the port 502 when none is given; otherwise as parseTcpAddress.
std::optional<TcpAddress> parseModbusTcpAddress(const QString &value, QString *problem = nullptr);
// Either network form: a serial server's raw port or a gateway.
bool isNetworkEntry(const QString &value);
std::optional<TcpAddress> parseNetworkAddress(const QString &value, QString *problem = nullptr);
// The entry's scheme and the address: "modbus-tcp://HOST:PORT" or "tcp://HOST:PORT".
QString networkEntryText(const QString &value, const TcpAddress &address);
QString gatewayToolTip(const TcpAddress &address);

// The tool tip of a network port in the port list.
QString networkPortToolTip(const TcpAddress &address);

// The name lookup of network ports. The tool asks the system's resolver; tests hand in their
// own, so that none of them asks the network. `done` may be called at once or later, on the
// caller's thread: with the addresses, or with none and the resolver's reason.
struct HostLookupResult {
    QStringList addresses; // as text, "192.0.2.7" or "2001:db8::7"
    QString error;
};
using HostLookup =
    std::function<void(const QString &host, std::function<void(const HostLookupResult &)> done)>;
// The system's resolver, in the network module (serial/networklines.h); with no module, every
// name fails with the reason.
HostLookup systemHostLookup();

// Looks every host name up at once and waits for them in a local event loop (the window
// repaints and timers fire meanwhile), at most `limit` in all. One text per host that did not
// resolve (or not within the limit), keyed by the host as given.
QMap<QString, QString> unresolvedHosts(const QStringList &hosts, const HostLookup &lookup,
                                       std::chrono::milliseconds limit);

// RS-485 direction control, as the user sets it.
struct Rs485Settings {
    bool enabled = false;
    std::chrono::milliseconds delayBefore{0}; // transmitter on, then this, then the first bit
    std::chrono::milliseconds delayAfter{0};  // last bit, then this, then transmitter off
    bool rtsHighOnSend = true;                // RTS level while sending (high: RTS drives DE)
    friend bool operator==(const Rs485Settings &, const Rs485Settings &) = default;
};

Rs485Request rs485Request(const Rs485Settings &settings);

struct PortOptions {
    modbus::EchoMode echo = modbus::EchoMode::Auto;
    Rs485Settings rs485;
    friend bool operator==(const PortOptions &, const PortOptions &) = default;
};

inline constexpr int kRs485MaxDelayMs = 1000;

// The options of COMn from an open settings store (keys "Ports/COMn.echo" ...). A value that
// is not understood leaves that option at its default and adds a text naming the key and the
// value to *problems.
PortOptions readPortOptions(const QSettings &settings, int port, QStringList *problems = nullptr);
