#include "app/messagebox.h"

#include "app/appinfo.h"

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
