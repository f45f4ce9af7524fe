/*
 * Declares a Qt Test class for the main window. Qt Test runs init() before and cleanup() after
 * each test function or data row, and the recorder and the window are the state the slots share.
 */
#pragma once

#include <QObject>
#include <memory>
#include <optional>

#include "app/frmmain.h"
#include "app/messagebox.h"

class TestWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void windowFrame();
    void controls_data();
    void controls();
    void controlSetComplete();
    void placesOnTheForm_data();
    void placesOnTheForm();
    void menuBar();
    void userGuide_data();
    void userGuide();
    void listEntries_data();
    void listEntries();
    void listsAgreeWithTheRegisterTables_data();
    void listsAgreeWithTheRegisterTables();
    void startState();
    void hiddenControls_data();
    void hiddenControls();
    void captionColours_data();
    void captionColours();
    void buttonsInFrontOfEdges_data();
    void buttonsInFrontOfEdges();
    void songFace();
    void layoutHasNoOverlaps();
    void textsFit();
    void timersAndFocus();
    void messageTitle();
    void realMessageBox();

private:
    std::optional<MessageRecorder> m_messages;
    /* Members are destroyed in reverse order, so the window goes before the recorder. */
    std::unique_ptr<frmMain> m_window;
};
