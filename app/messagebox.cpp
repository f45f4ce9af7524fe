/*
 * Puts a text on screen as a modal box, or, while g_recorder points to a recorder, adds it to that
 * recorder's list and returns at once. A new recorder takes the place of the one before and gives
 * it back when destroyed, so recorders must end in the reverse order of their creation.
 */
#include "app/messagebox.h"

#include "app/appinfo.h"

#include <QAbstractButton>
#include <QCoreApplication>

namespace
{
MessageRecorder *g_recorder = nullptr;
}

void showMessage(QWidget *parent, const QString &text, QMessageBox::Icon icon, const QString &title)
{
    const QString caption = title.isEmpty() ? appinfo::applicationTitle() : title;
    if (g_recorder) {
        g_recorder->m_messages.append({parent, caption, text, icon});
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool askYesNo(QWidget *parent, const QString &text, const QString &title)
{
    const QString caption = title.isEmpty() ? appinfo::applicationTitle() : title;
    if (g_recorder) {
        g_recorder->m_messages.append({parent, caption, text, QMessageBox::Question});
        return g_recorder->m_answer;
    }
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    // Enter then means 否, so a question in front of a write needs a deliberate 是.
    box.setDefaultButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QCoreApplication::translate("messagebox", "是"));
    box.button(QMessageBox::No)->setText(QCoreApplication::translate("messagebox", "否"));
    return box.exec() == QMessageBox::Yes;
}

MessageRecorder::MessageRecorder() : m_outer(g_recorder)
{
    g_recorder = this;
}

MessageRecorder::~MessageRecorder()
{
    g_recorder = m_outer;
}

QStringList MessageRecorder::texts() const
{
    QStringList list;
    for (const ShownMessage &m : m_messages)
        list.append(m.text);
    return list;
}
