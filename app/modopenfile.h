#pragma once

#include <QList>
#include <QString>

// Show state asking for the opened window to appear without taking the focus.
inline constexpr int SW_SHOWNOACTIVATE = 4;

// Opens a document (a web address) with the system's default handler. The result is not
// reported. Desktop handlers decide activation themselves, so the show state is advisory.
void ShellOpen(const QString &document, const QString &workingFolder = {},
               int showState = SW_SHOWNOACTIVATE);

struct ShellOpenRequest {
    QString document;
    QString workingFolder;
    int showState = 0;
};

// While one exists, ShellOpen records its requests here instead of starting a browser.
class ShellOpenRecorder
{
public:
    ShellOpenRecorder();
    ~ShellOpenRecorder();
    ShellOpenRecorder(const ShellOpenRecorder &) = delete;
    ShellOpenRecorder &operator=(const ShellOpenRecorder &) = delete;

    const QList<ShellOpenRequest> &requests() const { return m_requests; }

private:
    friend void ShellOpen(const QString &, const QString &, int);
    QList<ShellOpenRequest> m_requests;
    ShellOpenRecorder *m_outer = nullptr;
};
