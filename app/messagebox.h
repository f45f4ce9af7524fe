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

// A question before something that cannot be taken back: a modal box with 是 and 否 (否 the
// default). True when the user answers 是.
bool askQuestion(QWidget *parent, const QString &text, const QString &title = {});

struct ShownMessage {
    QPointer<QWidget> parent;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon; // Question for askQuestion's boxes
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
    void clear()
    {
        m_messages.clear();
        m_questions.clear();
    }
    // askQuestion's boxes, kept apart from the messages; each is answered with `answer`
    // (yes unless told otherwise).
    const QList<ShownMessage> &questions() const { return m_questions; }
    void setAnswer(bool yes) { m_answer = yes; }

private:
    friend void showMessage(QWidget *, const QString &, QMessageBox::Icon, const QString &);
    friend bool askQuestion(QWidget *, const QString &, const QString &);
    QList<ShownMessage> m_messages;
    QList<ShownMessage> m_questions;
    bool m_answer = true;
    MessageRecorder *m_outer = nullptr;
};
