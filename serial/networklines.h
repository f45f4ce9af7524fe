#pragma once

#include "serial/portoptions.h"
#include "serial/serialbackend.h"

#include <QString>
#include <functional>
#include <memory>

// The network lines (a serial server's raw TCP port, a Modbus TCP gateway) and the name lookup
// live in the module tqm5516-network with Qt Network, so that a program on serial devices alone
// never loads it. Both sides of the module share what is declared here.
enum class NetworkLineKind { RawTcp = 0, ModbusTcp = 1 };

// The line of that kind, or null with the reason (in the form's language) in *why.
std::unique_ptr<SerialBackend> makeNetworkLine(NetworkLineKind kind, HostLookup lookup,
                                               QString *why);

namespace networkmodule
{
inline constexpr char kName[] = "tqm5516-network";
inline constexpr char kMakeLine[] = "tqm_network_line";
inline constexpr char kLookUp[] = "tqm_network_lookup";
using MakeLine = SerialBackend *(*)(int kind, const HostLookup *lookup);
using LookUp = void (*)(const QString *host,
                        const std::function<void(const HostLookupResult &)> *done);
} // namespace networkmodule
