#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

// Every message of the program goes through showMessage: a modal box with an OK button.
// Without a title of its own the box carries the application title.
void showMessage(QWidget *parent, const QString &text,
                 QMessageBox::Icon icon = QMessageBox::Information, const QString &title = {});

// A question with 是 and 否; true for 是. Recorded like a message while a recorder exists,
// which gives its answer.
bool askYesNo(QWidget *parent, const QString &text, const QString &title = {});

struct ShownMessage {
    QPointer<QWidget> parent;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// While one exists, showMessage records its boxes here instead of showing them, so that a
// test never waits on a modal box. Recorders nest; the innermost one records.
class MessageRecorder
{
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    const QList<ShownMessage> &messages() const { return m_messages; }
    QStringList texts() const;
    void clear() { m_messages.clear(); }
    // What askYesNo answers while this records (否 until set).
    void setAnswer(bool yes) { m_answer = yes; }

private:
    friend void showMessage(QWidget *, const QString &, QMessageBox::Icon, const QString &);
    friend bool askYesNo(QWidget *, const QString &, const QString &);
    QList<ShownMessage> m_messages;
    bool m_answer = false;
    MessageRecorder *m_outer = nullptr;
};
