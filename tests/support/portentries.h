#pragma once

#include <QMap>
#include <QString>

// Writes exactly these numbers into the settings section the port map reads ("Ports"), with the
// system's devices left out, so that no test ever reaches a real device. Port maps made from
// then on use them.
void storePortEntries(const QMap<int, QString> &entries);
