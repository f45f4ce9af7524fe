#pragma once

#include <QString>
#include <QTimer>

class QPlainTextEdit;

// The traffic monitor: a log of frames and detection progress in a multi-line text box.
// Texts are appended at the end (never by rewriting the whole content, which grows slow in a
// long run) and the oldest lines are dropped beyond a bound. Past nine tenths of the bound the
// oldest lines go a few at a time while the event loop is idle, so that no reply waits for a
// large removal; a burst of texts without the event loop still never passes the bound.
class TrafficMonitor
{
public:
    static constexpr int kDefaultMaxLines = 5000;
    // Lines one idle step removes.
    static constexpr int kTrimStep = 64;

    // Sets up the box: vertical scroll bar, wrapped lines, the line bound.
    explicit TrafficMonitor(QPlainTextEdit *box, int maxLines = kDefaultMaxLines);

    // Appends text and a line break after the present content, keeping what the user typed,
    // and puts the caret at the end so that the end is in view.
    void append(const QString &text);

    // The content as the user sees it, lines ended by CR LF (the box itself keeps paragraphs).
    QString text() const;
    void setText(const QString &text);

    // "CLR" leaves a single blank, so the next text follows it on the first line.
    void clear();

    int lineCount() const;
    int maxLines() const { return m_maxLines; }
    QPlainTextEdit *box() const { return m_box; }

private:
    void dropOldest();
    void removeOldest(int lines);
    void trimStep();
    int keep() const { return m_maxLines - m_maxLines / 10; }

    QPlainTextEdit *m_box;
    int m_maxLines;
    QTimer m_trim;
};
