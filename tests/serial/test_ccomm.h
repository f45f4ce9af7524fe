/*
 * Declares the Qt Test slots that exercise the serial port object. Qt Test calls the slots by name
 * in the order declared here, runs a test once for each row of its _data partner, and calls
 * cleanup() after each run, failed ones included.
 */
#pragma once

#include <QObject>

class TestCComm : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void rateNotInTable_data();
    void rateNotInTable();
    void openFails_data();
    void openFails();
    void secondOpenChangesNothing();
    void opensAtEveryRate_data();
    void opensAtEveryRate();
    void otherPositionsKeepCodes();

    void idleLinePausesPolling();
    void frameEnd_data();
    void frameEnd();
    void getDataWithNothingHeld();
    void frameAtCloseSignalledOnce();
    void receiveBufferNeverOverflows();

    void sendData_data();
    void sendData();

    void farEndClosed_data();
    void farEndClosed();

    void deviceBusy_data();
    void deviceBusy();
    void permissionDenied();

    void layerPassesWhatIsAsked_data();
    void layerPassesWhatIsAsked();
    void twoObjectsKeepTheirDevices();
    void writeLeavesTheLoopFree();

    void portListEmptyMap();
    void portListOpenableNumbers();
};
