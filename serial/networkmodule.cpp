// The module tqm5516-network: the network lines and the name lookup, for the programs that
// load it when a network port is first used (serial/networklines.h).

#include "serial/hostlookup.h"
#include "serial/mbapbackend.h"
#include "serial/networklines.h"
#include "serial/tcpbackend.h"

#include <type_traits>

extern "C" Q_DECL_EXPORT SerialBackend *tqm_network_line(int kind, const HostLookup *lookup)
{
    const HostLookup given = lookup && *lookup ? *lookup : networkHostLookup();
    std::unique_ptr<SerialBackend> line = kind == int(NetworkLineKind::ModbusTcp)
                                              ? makeModbusTcpBackend(given)
                                              : makeTcpBackend(given);
    return line.release();
}

extern "C" Q_DECL_EXPORT void
tqm_network_lookup(const QString *host, const std::function<void(const HostLookupResult &)> *done)
{
    networkHostLookup()(*host, *done);
}

static_assert(std::is_same_v<decltype(&tqm_network_line), networkmodule::MakeLine>);
static_assert(std::is_same_v<decltype(&tqm_network_lookup), networkmodule::LookUp>);
