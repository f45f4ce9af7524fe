/*
 * Builds the resolver callback that turns a host string into a list of address texts. A literal
 * address is answered before the call returns, a name later from the event loop, so callers must
 * cope with done running in either order.
 */
#include "serial/hostlookup.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>

HostLookup networkHostLookup()
{
    return [](const QString &host, std::function<void(const HostLookupResult &)> done) {
        const QHostAddress literal(host);
        if (!literal.isNull()) {
            done({{literal.toString()}, QString()});
            return;
        }
        QHostInfo::lookupHost(
            host, QCoreApplication::instance(), [done = std::move(done)](const QHostInfo &info) {
                HostLookupResult result;
                for (const QHostAddress &address : info.addresses())
                    result.addresses << address.toString();
                // A lookup that yields no address counts as failed too, even when the resolver
                // reports no error.
                if (info.error() != QHostInfo::NoError || result.addresses.isEmpty())
                    result.error = info.errorString();
                done(result);
            });
    };
}
