#pragma once

#include <QObject>

// Network port addresses, their name lookup, the echo and RS-485 options of "Ports".
class TestPortOptions : public QObject
{
    Q_OBJECT
private slots:
    void tcpAddress_data();
    void tcpAddress();
    void lookupAnswers();
    void lookupThatNeverAnswers();
    void rs485Request_data();
    void rs485Request();
    void rs485RefusedOnAPty();
    void rs485RequestOfTheDriver_data();
    void rs485RequestOfTheDriver();
    void rs485RefusedThroughThePortObject();
    void optionsFromSettings_data();
    void optionsFromSettings();
};
