/*
 * Replaces the whole "Ports" settings group, so entries of an earlier call do not linger; key 1 is
 * stored as "COM1", and sync() writes it out before returning.
 */
#include "tests/support/portentries.h"

#include "base/settingsstore.h"

void storePortEntries(const QMap<int, QString> &entries)
{
    const auto settings = openAppSettings();
    settings->remove(QStringLiteral("Ports"));
    settings->beginGroup(QStringLiteral("Ports"));
    settings->setValue(QStringLiteral("SystemPorts"), false);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        settings->setValue(QStringLiteral("COM%1").arg(it.key()), it.value());
    settings->endGroup();
    settings->sync();
}
