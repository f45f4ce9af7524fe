#pragma once

#include <QMap>
#include <QString>

// Points every port map made from now on at exactly these numbers, through the settings store
// the tool reads (section "Ports", system devices left out), so that no test ever reaches a
// real device.
void useMapEntries(const QMap<int, QString> &entries);
