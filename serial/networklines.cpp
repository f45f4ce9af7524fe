/*
 * Reaches the network module through functions found by name at run time.
 */
#include "serial/networklines.h"

#include "base/extension.h"

std::unique_ptr<SerialBackend> makeNetworkLine(NetworkLineKind kind, HostLookup lookup,
                                               QString *why)
{
    const auto make = base::extensionFunction<networkmodule::MakeLine>(
        networkmodule::kName, networkmodule::kMakeLine, why);
    if (!make)
        return nullptr;
    // The module has released the raw pointer it returns, so the line is owned from here on.
    return std::unique_ptr<SerialBackend>(make(int(kind), &lookup));
}

HostLookup systemHostLookup()
{
    // The module is asked for at each lookup, so making this function loads nothing.
    return [](const QString &host, std::function<void(const HostLookupResult &)> done) {
        QString why;
        const auto lookUp = base::extensionFunction<networkmodule::LookUp>(
            networkmodule::kName, networkmodule::kLookUp, &why);
        if (!lookUp) {
            done({{}, why});
            return;
        }
        lookUp(&host, &done);
    };
}
