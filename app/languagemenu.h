#pragma once

#include <QString>

class QMenu;
class QWidget;

// 帮助 → 语言 / Language: the language of the next start. Switching at once would rebuild the
// form's texts, which also resets the monitor and the typed values, so the choice is stored
// and the user is told when it applies.
namespace languagemenu
{

// Adds the submenu to menu; its entries show the stored choice. Messages go to window.
QMenu *add(QMenu *menu, QWidget *window);

// Stores setting ("auto", "zh_CN" or "en") and gives what the user is told: when it applies,
// in the language of now and, when that differs, also in the chosen one; or why it was not
// stored.
QString choose(const QString &setting);

} // namespace languagemenu
