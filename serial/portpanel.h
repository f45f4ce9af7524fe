#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

#include "base/messenger.h"

class QComboBox;
class QSettings;
class QPushButton;
class QTimer;
class cComm;

// The frame "通迅口": the PC's port and line settings, open and close, and the two remembered
// list positions.
class PortPanel : public QObject
{
    Q_OBJECT
public:
    struct Controls {
        QComboBox *ComboPort;
        QComboBox *Combt;
        QComboBox *StopBit;
        QComboBox *Parity;
        QPushButton *cmdOpenPort;
        QPushButton *cmdClosePort;
        QPushButton *Command1;
    };

    PortPanel(const Controls &controls, cComm *comm, Messenger messenger,
              QObject *parent = nullptr);

    // Start-up steps that end the main window's load.
    void startUp(QTimer *timerPCComm);
    // What start-up has to say beside a non-empty list (devices that did not open), for one
    // monitor line; empty when nothing.
    QString startUpNote() const { return m_startUpNote; }
    void SetButtonState();
    void openClicked();
    void closeClicked();

    // The port number an entry such as "COM12" names, 0 when it names none.
    static int portNumberOf(const QString &entry);

private:
    void setLineSettingsLocked(bool locked);
    void portLost(const QString &reason);
    QString openFailureText(int port, int rate, int result) const;
    void reportStoreFailure(const QSettings &settings);

    Controls m_ui;
    cComm *m_comm;
    Messenger m_message;
    // Ports whose open notice the user has had: each is told once.
    QSet<QString> m_toldNotices;
    QString m_startUpNote;
    bool m_storeFailureTold = false;
};
