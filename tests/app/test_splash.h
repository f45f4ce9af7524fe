#pragma once

#include <QObject>
#include <optional>

#include "app/messagebox.h"

class frmSplash;

class TestSplash : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void window();
    void picture();
    void pictureHeldBySplashAlone();
    void tickSequence();
    void activationRule();
    void earlyClickEndsProgram();
    void lateClickKeepsMainWindow();
    void reactivatedSplashOutlivesMainWindow();
    void clicksOnStripAreNotWindowClicks_data();
    void clicksOnStripAreNotWindowClicks();
    void linkHoverColours();
    void linkClickOpensAddress();
    void leftAlone();
    void closesAfterStartUpWarning();

private:
    // Starts the program as main() does, with the splash's timer running but slowed so far that
    // only the test's own calls of the tick handler count.
    frmSplash *startDriven();
    void ticks(frmSplash *splash, int count);

    std::optional<MessageRecorder> m_messages;
};
