#include "app/monitor.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

TrafficMonitor::TrafficMonitor(QPlainTextEdit *box, int maxLines) : m_box(box), m_maxLines(maxLines)
{
    m_box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The document drops its first blocks beyond this count (and keeps no undo history,
    // which would otherwise grow with every frame).
    m_box->setMaximumBlockCount(m_maxLines);
}

void TrafficMonitor::append(const QString &text)
{
    QTextCursor cursor(m_box->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text + QStringLiteral("\r\n"));
    m_box->setTextCursor(cursor);
    m_box->ensureCursorVisible();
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
