/*
 * Declares the line-setting table tests; slots ending in _data supply rows, while
 * laterInitsDoNothing() runs without any.
 */
#pragma once

#include <QObject>

class TestTables : public QObject
{
    Q_OBJECT
private slots:
    void baudTable_data();
    void baudTable();
    void otherTables_data();
    void otherTables();
    void rateNotInTable_data();
    void rateNotInTable();
    void codeNotInTable_data();
    void codeNotInTable();
    void laterInitsDoNothing();
};
