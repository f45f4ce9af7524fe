/*
 * Keeps a bounded log in a text box by editing its document through cursors instead of replacing
 * the content. Each append inserts at the end and then checks the block count. Beyond the limit
 * the surplus is cut at once; between nine tenths and the limit a zero-interval timer is started,
 * whose steps remove a few lines each and restart it until the count is down.
 */
#include "app/monitor.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

TrafficMonitor::TrafficMonitor(QPlainTextEdit *box, int maxLines) : m_box(box), m_maxLines(maxLines)
{
    m_box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No undo history: it would grow with every frame.
    m_box->setUndoRedoEnabled(false);
    m_trim.setSingleShot(true);
    m_trim.setInterval(0);
    m_trim.callOnTimeout([this] { trimStep(); });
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
    // With the default of 5000, 5001 blocks lose 501 at once and leave 4500; 4700 only start the
    // timer, whose steps take 64, 64, 64 and 8.
    const int count = m_box->document()->blockCount();
    if (count > m_maxLines) {
        // Past the bound at once (texts came faster than the event loop): down to nine tenths.
        removeOldest(count - keep());
        return;
    }
    if (count > keep() && !m_trim.isActive())
        m_trim.start();
}

void TrafficMonitor::trimStep()
{
    const int excess = m_box->document()->blockCount() - keep();
    if (excess <= 0)
        return;
    removeOldest(std::min(excess, kTrimStep));
    if (excess > kTrimStep)
        m_trim.start();
}

void TrafficMonitor::removeOldest(int lines)
{
    QTextCursor head(m_box->document());
    // Selecting from the start to the beginning of a later block takes in the paragraph breaks
    // too, so no empty lines stay behind.
    head.movePosition(QTextCursor::Start);
    head.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, lines);
    head.removeSelectedText();
}

QString TrafficMonitor::text() const
{
    QString out;
    for (QTextBlock block = m_box->document()->begin(); block.isValid(); block = block.next()) {
        // Breaks go between blocks only; a text ending in a break has an empty last block and so
        // gets its CR LF back.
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
