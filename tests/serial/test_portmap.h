/*
 * Declares the Qt Test slots for the port map; a slot ending in _data supplies rows to its
 * namesake, and cleanup() runs after each.
 */
#pragma once

#include <QObject>

class TestPortMap : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void entriesFromSettings();
    void badKeysIgnored_data();
    void badKeysIgnored();
    void optionsOfTheNumbersNamed_data();
    void optionsOfTheNumbersNamed();
    void symlinkResolvedToTarget();
    void setterOverridesUntilReload();
    void assign_data();
    void assign();
    void naturalLess_data();
    void naturalLess();
};
