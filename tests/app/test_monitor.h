/*
 * Checks the main window's traffic log box, each test on a freshly created and shown window.
 */
#pragma once

#include <QObject>
#include <memory>
#include <optional>

#include "app/frmmain.h"
#include "app/messagebox.h"

class TestMonitor : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startLine();
    void clearLeavesOneBlank();
    void textsEndWithCrLf_data();
    void textsEndWithCrLf();
    void typedTextStays();
    void caretGoesToEnd();
    void appendsAtTheEnd();
    void boundDropsOldest();
    void trimAtTheBoundGoesInSmallSteps();

private:
    /* Outlives the window: init() fills it first and cleanup() resets it last. */
    std::optional<MessageRecorder> m_messages;
    std::unique_ptr<frmMain> m_window;
};
