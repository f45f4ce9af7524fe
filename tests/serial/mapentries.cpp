/*
 * Passes the given port numbers and device paths to the shared test helper.
 */
#include "mapentries.h"

#include "tests/support/portentries.h"

void useMapEntries(const QMap<int, QString> &entries)
{
    storePortEntries(entries);
}
