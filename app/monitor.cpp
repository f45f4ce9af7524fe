#include "app/monitor.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

TrafficMonitor::TrafficMonitor(QPlainTextEdit *box, int maxLines) : m_box(box), m_maxLines(maxLines)
{
    m_box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No undo history: it would grow with every frame.
    m_box->setUndoRedoEnabled(false);
}

void TrafficMonitor::append(const QString &text)
{
    QTextCursor cursor(m_box->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text + QStringLiteral("\r\n"));
    dropOldest();
    m_box->setTextCursor(cursor);
    m_box->ensureCursorVisible();
}

void TrafficMonitor::dropOldest()
{
    QTextDocument *doc = m_box->document();
    if (doc->blockCount() <= m_maxLines)
        return;
    // A tenth at once: removing one line per append would cost every append at the bound.
    const int keep = m_maxLines - m_maxLines / 10;
    QTextCursor head(doc);
    head.movePosition(QTextCursor::Start);
    head.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, doc->blockCount() - keep);
    head.removeSelectedText();
}

QString TrafficMonitor::text() const
{
    QString out;
    for (QTextBlock block = m_box->document()->begin(); block.isValid(); block = block.next()) {
        if (block != m_box->document()->begin())
            out += QStringLiteral("\r\n");
        out += block.text();
    }
    return out;
}

void TrafficMonitor::setText(const QString &text)
{
    m_box->setPlainText(text);
}

void TrafficMonitor::clear()
{
    setText(QStringLiteral(" "));
}

int TrafficMonitor::lineCount() const
{
    return m_box->document()->blockCount();
}
