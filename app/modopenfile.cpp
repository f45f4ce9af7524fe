/*
 * Hands a document to the desktop's handler, or to the innermost recorder while one exists;
 * recorders stack through m_outer and must end in reverse order, and showState reaches recorders
 * only.
 */
#include "app/modopenfile.h"

#include <QDesktopServices>
#include <QList>
#include <QUrl>

namespace
{
ShellOpenRecorder *g_recorder = nullptr;
}

void ShellOpen(const QString &document, const QString &workingFolder, int showState)
{
    if (g_recorder) {
        g_recorder->m_requests.append({document, workingFolder, showState});
        return;
    }
    QDesktopServices::openUrl(QUrl::fromUserInput(document, workingFolder));
}

ShellOpenRecorder::ShellOpenRecorder() : m_outer(g_recorder)
{
    g_recorder = this;
}

ShellOpenRecorder::~ShellOpenRecorder()
{
    g_recorder = m_outer;
}
