/*
 * Walks the widgets of a laid-out Qt window and reports, as lines of text, where their words or
 * the controls themselves do not fit. collect() turns one control into Text entries, each holding
 * a string, its font and the room its style leaves for it, and allTexts() runs it over the window
 * and its visible descendants. faults() tests these entries for leftover Chinese, collisions and
 * lack of room, while measurements() lists the measured sizes without judging them. layoutFaults()
 * makes its own pass over the widgets and compares geometry, not text. Since all of them read
 * current geometry and style metrics, the window has to be shown and laid out first.
 */
#include "textfit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>

namespace textfit
{

namespace
{

// One string to check, together with what is needed to measure it later without asking the control
// again. An entry with a null room is still searched for Chinese; it just skips the size test.
struct Text {
    // Not owned. It names the control in the report, so the entries must be used while the window
    // still exists.
    QWidget *widget;
    // Printed in the report, but also a tag: faults() recognises "wrapped text" by this string and
    // measures it differently.
    QString what; // "text", "title", "item 3", ...
    QString text; // as shown (mnemonics removed)
    QRect room;   // where it is drawn; null: no limit (tool tips, menus)
    QFont font;
    // Set when the entry itself is the finding. faults() reports it without measuring, so such
    // entries carry a null room.
    bool collides = false; // the text runs into another control
};

QString shown(QString text)
{
    // "&&" is a literal ampersand, a single one marks the mnemonic.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    // The literal ampersands must be out of the way before this removal and come back after it.
    // "Save && E&xit" becomes "Save \x01 E&xit", then "Save \x01 Exit", then "Save & Exit".
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

QString name(const QWidget *w)
{
    // The class comes from the object's own meta object, not from the pointer's type, so a
    // QPushButton passed as a QWidget is still printed as QPushButton. A control without an object
    // name shows just the class in brackets.
    return QStringLiteral("%1 (%2)").arg(w->objectName(),
                                         QLatin1String(w->metaObject()->className()));
}

bool reallyVisible(const QWidget *w, const QWidget *window)
{
    // isHidden() tells only about a widget's own hidden state, so a label on a hidden page would
    // pass if asked alone. Every parent up to the window is therefore asked too. The window is
    // tested before the walk stops, so a window that is itself hidden makes its controls count as
    // hidden.
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        if (p->isHidden())
            return false;
        if (p == window)
            return true;
    }
    return true;
}

// The part of a control that is inside its window: a control the form places partly outside
// shows only that much.
bool insideWindow(const QWidget *w, const QWidget *window)
{
    // mapTo() needs window to be an ancestor of w. An overlap of one pixel is enough to count as
    // inside; controls that stick out are reported by layoutFaults().
    const QRect onWindow(w->mapTo(window, QPoint(0, 0)), w->size());
    return window->rect().intersects(onWindow);
}

// Appends the texts of the single widget w; children are left to allTexts(). At most one branch of
// the class chain runs, and a class without a branch adds at most its tool tip and, for the window
// itself, the title. The order of the branches matters where classes derive from each other:
// QHeaderView is a QAbstractItemView, so it must be tested first.
void collect(QWidget *window, QWidget *w, QList<Text> &texts)
{
    QStyle *style = w->style();
    if (auto *button = qobject_cast<QPushButton *>(w)) {
        // initFrom() copies the general widget state, such as rectangle and font metrics. Text and
        // icon belong to the button and are set by hand, since a style may use them when it
        // computes the contents rectangle.
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        opt.icon = button->icon();
        opt.iconSize = button->iconSize();
        QRect room = style->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
        // The contents rectangle covers icon and text together, so the icon's width and a gap of 4
        // px come off the left side. With a 16 px icon, 100 px of contents leave 80 px for the
        // text.
        if (!button->icon().isNull())
            room.adjust(button->iconSize().width() + 4, 0, 0, 0);
        texts.append({w, QStringLiteral("text"), shown(button->text()), room, button->font()});
    } else if (auto *check = qobject_cast<QCheckBox *>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(check);
        opt.text = check->text();
        // The contents element is the area beside the check mark, so the indicator does not count
        // as room for the text.
        texts.append({w, QStringLiteral("text"), shown(check->text()),
                      style->subElementRect(QStyle::SE_CheckBoxContents, &opt, check),
                      check->font()});
    } else if (auto *radio = qobject_cast<QRadioButton *>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(radio);
        opt.text = radio->text();
        texts.append({w, QStringLiteral("text"), shown(radio->text()),
                      style->subElementRect(QStyle::SE_RadioButtonContents, &opt, radio),
                      radio->font()});
    } else if (auto *tool = qobject_cast<QToolButton *>(w)) {
        // An icon-only button may carry a text that it never paints; measuring it would report a
        // fault nobody can see.
        if (tool->toolButtonStyle() != Qt::ToolButtonIconOnly)
            texts.append({w, QStringLiteral("text"), shown(tool->text()), tool->contentsRect(),
                          tool->font()});
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        if (label->pixmap().isNull() && !label->text().isEmpty()) {
            // Follows the label's own choice: in AutoText mode the content decides whether it is
            // treated as rich text. Rich text has its tags stripped below, so that markup is not
            // taken for words, and gets a null room. A rich label with word wrap is thus never
            // measured as wrapped text.
            const bool rich =
                label->textFormat() == Qt::RichText ||
                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            // QLabel keeps this margin apart from the contents margins, so contentsRect() does not
            // include it and it is taken off each side.
            const int m = label->margin();
            // A rich text lays itself out; only its words are looked at.
            texts.append(
                {w, label->wordWrap() ? QStringLiteral("wrapped text") : QStringLiteral("text"),
                 rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                      : shown(label->text()),
                 rich ? QRect() : label->contentsRect().adjusted(m, m, -m, -m), label->font()});
        }
    } else if (auto *box = qobject_cast<QGroupBox *>(w)) {
        if (!box->title().isEmpty()) {
            QStyleOptionGroupBox opt;
            opt.initFrom(box);
            opt.text = box->title();
            // Check box and flat frame can move the caption, so the option must describe them
            // before the style is asked where the label goes.
            opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            if (box->isCheckable())
                opt.subControls |= QStyle::SC_GroupBoxCheckBox;
            if (box->isFlat())
                opt.features |= QStyleOptionFrame::Flat;
            const QRect caption =
                style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
            texts.append(
                {w, QStringLiteral("title"), shown(box->title()), box->rect(), box->font()});
            // The caption must leave the frame's own controls free.
            const QFontMetrics fm(box->font());
            // Position and height come from the style, the width from the text itself. A caption
            // at x = 10 with a 120 px text covers x 10 to 129, so a child starting at 125 on the
            // same height collides and one starting at 130 does not.
            const QRect ink(caption.left(), caption.top(),
                            fm.horizontalAdvance(shown(box->title())), caption.height());
            // Direct children are enough, and their geometry() is in the box's coordinates, the
            // same as ink. Each overlapping child adds an entry of its own.
            for (QObject *o : box->children()) {
                auto *child = qobject_cast<QWidget *>(o);
                if (child && !child->isHidden() && child->geometry().intersects(ink))
                    texts.append({w, QStringLiteral("title over %1").arg(child->objectName()),
                                  shown(box->title()), QRect(), box->font(), true});
            }
        }
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.frame = combo->hasFrame();
        const QRect field =
            style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        // Any item can become the current one, so each is measured against the closed box's field,
        // not just the one selected now.
        for (int i = 0; i < combo->count(); ++i)
            texts.append(
                {w, QStringLiteral("item %1").arg(i), combo->itemText(i), field, combo->font()});
        // In an editable box the current text may be typed in and match no item, so it is checked
        // separately.
        if (combo->isEditable() && !combo->currentText().isEmpty())
            texts.append(
                {w, QStringLiteral("current text"), combo->currentText(), field, combo->font()});
        for (int i = 0; i < combo->count(); ++i) {
            const QString tip = combo->itemData(i, Qt::ToolTipRole).toString();
            if (!tip.isEmpty())
                texts.append(
                    {w, QStringLiteral("tool tip of item %1").arg(i), tip, QRect(), combo->font()});
        }
    } else if (auto *line = qobject_cast<QLineEdit *>(w)) {
        // What is typed is data; the hint shown in an empty box is text.
        if (!line->placeholderText().isEmpty())
            texts.append({w, QStringLiteral("placeholder"), line->placeholderText(),
                          line->contentsRect(), line->font()});
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) {
        // The content can scroll, so it gets no size limit and is only searched for Chinese.
        texts.append({w, QStringLiteral("content"), plain->toPlainText(), QRect(), plain->font()});
        if (!plain->placeholderText().isEmpty())
            texts.append({w, QStringLiteral("placeholder"), plain->placeholderText(), QRect(),
                          plain->font()});
    } else if (auto *rich = qobject_cast<QTextEdit *>(w)) {
        texts.append({w, QStringLiteral("content"), rich->toPlainText(), QRect(), rich->font()});
    } else if (auto *tabs = qobject_cast<QTabBar *>(w)) {
        // Tabs get a null room, so their captions are checked for language, not for width. A
        // missing tool tip gives an empty entry, which faults() skips.
        for (int i = 0; i < tabs->count(); ++i) {
            texts.append({w, QStringLiteral("tab %1").arg(i), shown(tabs->tabText(i)), QRect(),
                          tabs->font()});
            texts.append({w, QStringLiteral("tool tip of tab %1").arg(i), tabs->tabToolTip(i),
                          QRect(), tabs->font()});
        }
    } else if (auto *header = qobject_cast<QHeaderView *>(w)) {
        if (QAbstractItemModel *model = header->model()) {
            const int count = header->count();
            for (int i = 0; i < count; ++i) {
                if (header->isSectionHidden(i))
                    continue;
                const QString text = model->headerData(i, header->orientation()).toString();
                // A header section shows its text beside the sort mark within its margins.
                const int margin =
                    header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
                // Only the size of this rectangle is used, so it starts at 0,0. sectionSize() is a
                // width in a horizontal header and a height in a vertical one. With a margin of 4
                // px, a 100 px column leaves 92 px, and a 16 px sort mark on that column reduces
                // it to 76 px.
                QRect room =
                    header->orientation() == Qt::Horizontal
                        ? QRect(0, 0, header->sectionSize(i) - 2 * margin, header->height())
                        : QRect(0, 0, header->width() - 2 * margin, header->sectionSize(i));
                if (header->isSortIndicatorShown() && header->sortIndicatorSection() == i)
                    room.setWidth(room.width() - header->style()->pixelMetric(
                                                     QStyle::PM_HeaderMarkSize, nullptr, header));
                texts.append({w, QStringLiteral("section %1").arg(i), text, room, header->font()});
                texts.append(
                    {w, QStringLiteral("tool tip of section %1").arg(i),
                     model->headerData(i, header->orientation(), Qt::ToolTipRole).toString(),
                     QRect(), header->font()});
            }
        }
    } else if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
        // The cells in view: a table may scroll, but a cell it shows shows its text whole.
        if (QAbstractItemModel *model = view->model()) {
            // Text in a cell is drawn inset by the focus frame margin plus one pixel on both
            // sides. With a style margin of 2 px, an 80 px cell has 74 px for its text.
            const int margin =
                view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
            const QRect port = view->viewport()->rect();
            // Visits the rows directly below the root index; the children of a tree's rows are not
            // entered.
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
                for (int column = 0; column < model->columnCount(view->rootIndex()); ++column) {
                    const QModelIndex index = model->index(row, column, view->rootIndex());
                    // The rectangle is in viewport coordinates, like port. It is invalid for cells
                    // that are not shown, and cells scrolled out of view do not meet port. A cell
                    // partly in view is kept with its full size.
                    const QRect cell = view->visualRect(index);
                    if (!cell.isValid() || !port.intersects(cell))
                        continue;
                    // The model may give a cell its own font, for example bold, which is wider
                    // than the view's font and must be the one measured.
                    QFont font = view->font();
                    if (const QVariant f = index.data(Qt::FontRole); f.isValid())
                        font = f.value<QFont>();
                    texts.append({w, QStringLiteral("cell %1,%2").arg(row).arg(column),
                                  index.data(Qt::DisplayRole).toString(),
                                  cell.adjusted(margin, 0, -margin, 0), font});
                }
        }
    } else if (auto *bar = qobject_cast<QMenuBar *>(w)) {
        int right = 0;
        for (QAction *a : bar->actions()) {
            if (!a->isVisible())
                continue;
            right = std::max(right, bar->actionGeometry(a).right());
            // A std::function because the walk calls itself for submenus, which a lambda held in
            // auto cannot do by name. It reads the actions, so menus that are closed, and
            // therefore hidden as widgets, are covered as well. The path grows on the way down:
            // "/File", then "/File/Open".
            const std::function<void(QAction *, const QString &)> walk = [&](QAction *action,
                                                                             const QString &path) {
                const QString here = path + u'/' + shown(action->text());
                texts.append({w, QStringLiteral("menu %1").arg(here), shown(action->text()),
                              QRect(), bar->font()});
                texts.append(
                    {w, QStringLiteral("tip of %1").arg(here),
                     action->toolTip() == shown(action->text()) ? QString() : action->statusTip(),
                     QRect(), bar->font()});
                if (QMenu *menu = action->menu()) {
                    for (QAction *sub : menu->actions())
                        if (!sub->isSeparator())
                            walk(sub, here);
                }
            };
            walk(a, QString());
        }
        // The menus must leave the corner (the status line) free.
        for (Qt::Corner corner : {Qt::TopRightCorner, Qt::TopLeftCorner}) {
            // The corner's geometry and the action rectangles share the bar's coordinates. right()
            // is the last pixel used, so menus ending at 299 leave a corner at 300 free, while 300
            // against 300 overlaps. The entry needs some text, here "menus", because faults()
            // drops empty entries before it looks at collides.
            QWidget *c = bar->cornerWidget(corner);
            if (c && c->isVisible() && corner == Qt::TopRightCorner &&
                right >= c->geometry().left())
                texts.append({w, QStringLiteral("menus over the corner %1").arg(c->objectName()),
                              QStringLiteral("menus"), QRect(), bar->font(), true});
        }
    }
    // Outside the class chain, so it applies to every kind of control.
    if (!w->toolTip().isEmpty())
        texts.append({w, QStringLiteral("tool tip"), w->toolTip(), QRect(), w->font()});
    if (w->isWindow() && w == window)
        texts.append({w, QStringLiteral("window title"), w->windowTitle(), QRect(), w->font()});
}

QList<Text> allTexts(QWidget *window)
{
    QList<Text> texts;
    // findChildren() does not return the window itself, so it is collected separately; its title
    // and tool tip would otherwise be lost.
    collect(window, window, texts);
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!reallyVisible(w, window) || !insideWindow(w, window))
            continue;
        collect(window, w, texts);
    }
    return texts;
}

// Horizontal room used by the text, and its ink height.
QSize needed(const Text &t)
{
    const QFontMetrics fm(t.font);
    int width = 0;
    // Line breaks in the text are kept, so the widest line decides the width.
    for (const QString &line : t.text.split(u'\n'))
        width = std::max(width, fm.horizontalAdvance(line));
    const int lines = int(t.text.count(u'\n')) + 1;
    // A single line is judged by the height of its painted glyphs, not by the font's full line
    // height, so a low control passes as long as the glyphs fit. Several lines count with full
    // spacing: three lines at 15 px need 45 px.
    const QRect ink = fm.tightBoundingRect(t.text.section(u'\n', 0, 0));
    return {width, lines == 1 ? ink.height() : lines * fm.lineSpacing()};
}

} // namespace

// Looks at UTF-16 units and stops at the first match: the main block of Han characters and its
// Extension A, CJK punctuation, full-width and half-width forms, and the sign ℃. Punctuation alone
// is enough, so "OK。" counts as Chinese. Characters stored as surrogate pairs match none of the
// ranges.
bool hasChinese(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) ||
            (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF) || u == 0x2103)
            return true;
    }
    return false;
}

// The tests run from general to special: language, then collision, then size. One text can give
// more than one line, for instance when it is both Chinese and too wide.
QStringList faults(QWidget *window)
{
    QStringList list;
    for (const Text &t : allTexts(window)) {
        if (t.text.isEmpty())
            continue;
        // A language is named in itself in every language (帮助 → 语言 / Language).
        if (hasChinese(t.text) && t.text != QStringLiteral("中文"))
            list << QStringLiteral("%1: %2 is still Chinese: \"%3\"")
                        .arg(name(t.widget), t.what, t.text);
        if (t.collides)
            list << QStringLiteral("%1: %2: \"%3\"").arg(name(t.widget), t.what, t.text);
        // From here on the size is compared, which makes no sense for entries without a limit.
        if (t.room.isNull())
            continue;
        // The string must stay the same as the one collect() sets for labels with word wrap;
        // otherwise these labels would be measured as a single long line.
        if (t.what == QLatin1String("wrapped text")) {
            // The text is broken at the room's width, so it normally runs out of height first: in
            // a room of 100x30 with 15 px lines, two lines fit and three do not. The width test
            // catches a single word too long to be broken.
            const QRect r = QFontMetrics(t.font).boundingRect(t.room, Qt::TextWordWrap, t.text);
            if (r.height() > t.room.height() || r.width() > t.room.width())
                list << QStringLiteral("%1: %2 \"%3\" needs %4x%5 px, has %6x%7")
                            .arg(name(t.widget), t.what, t.text)
                            .arg(r.width())
                            .arg(r.height())
                            .arg(t.room.width())
                            .arg(t.room.height());
            continue;
        }
        const QSize need = needed(t);
        if (need.width() > t.room.width() || need.height() > t.room.height())
            list << QStringLiteral("%1: %2 \"%3\" needs %4x%5 px, has %6x%7")
                        .arg(name(t.widget), t.what, t.text)
                        .arg(need.width())
                        .arg(need.height())
                        .arg(t.room.width())
                        .arg(t.room.height());
    }
    return list;
}

QStringList layoutFaults(QWidget *window)
{
    QStringList list;
    // True for a control somewhere inside a scroll area's viewport, since scrolling can bring it
    // into view. The walk goes up from a button over its page to the viewport, whose parent is the
    // area. The viewport itself does not count as scrolled; part() takes care of it.
    const auto scrolled = [window](const QWidget *w) {
        for (const QWidget *p = w; p && p != window; p = p->parentWidget())
            if (auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
                area && p == area->viewport() && p != w)
                return true;
        return false;
    };
    // The parts of a spin box, a list or a view (its headers, its scroll bars) are laid out
    // by their control; the texts of headers are checked with the texts.
    const auto part = [](const QWidget *w) {
        const QWidget *p = w->parentWidget();
        return qobject_cast<const QAbstractSpinBox *>(p) || qobject_cast<const QComboBox *>(p) ||
               qobject_cast<const QAbstractScrollArea *>(p);
    };
    // Child windows have a position of their own and are left out. Unlike allTexts(), this loop
    // does not ask insideWindow(), because a control lying wholly outside is just what it has to
    // report.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->isWindow() || !reallyVisible(w, window) || scrolled(w) || part(w))
            continue;
        const QRect onWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        // A single pixel outside is enough. The parent is tested only when the control lies within
        // the window, so each control gets at most one line about its position; for direct
        // children of the window both tests would be the same.
        if (!window->rect().contains(onWindow))
            list << QStringLiteral("%1: at %2,%3 %4x%5, outside the window of %6x%7")
                        .arg(name(w))
                        .arg(onWindow.x())
                        .arg(onWindow.y())
                        .arg(onWindow.width())
                        .arg(onWindow.height())
                        .arg(window->width())
                        .arg(window->height());
        else if (QWidget *parent = w->parentWidget();
                 parent && parent != window && !parent->rect().contains(w->geometry()))
            list << QStringLiteral("%1: reaches out of %2").arg(name(w), name(parent));
        // A size set on the control counts; otherwise what its style needs to draw it.
        const QSize hint = w->minimumSizeHint();
        // A widget without a minimum hint returns an invalid size of -1, and no width or height is
        // below that, so it is not reported unless a minimum was set on it.
        const QSizePolicy policy = w->sizePolicy();
        // A set minimum replaces the hint even when it is smaller: with a minimum of 40 and a hint
        // of 75, a control 50 px wide is not squeezed.
        const int leastWidth = w->minimumWidth() > 0 ? w->minimumWidth() : hint.width();
        const int leastHeight = w->minimumHeight() > 0 ? w->minimumHeight() : hint.height();
        // The Ignored policy lets a layout give the control any size, so its least size is not
        // held against it in that direction.
        const bool narrow =
            policy.horizontalPolicy() != QSizePolicy::Ignored && w->width() < leastWidth;
        const bool low =
            policy.verticalPolicy() != QSizePolicy::Ignored && w->height() < leastHeight;
        if (narrow || low)
            list << QStringLiteral("%1: squeezed to %2x%3, needs %4x%5")
                        .arg(name(w))
                        .arg(w->width())
                        .arg(w->height())
                        .arg(leastWidth)
                        .arg(leastHeight);
    }
    return list;
}

QStringList measurements(QWidget *window)
{
    QStringList list;
    for (const Text &t : allTexts(window)) {
        if (t.text.isEmpty() || t.room.isNull() || t.collides)
            continue;
        // needed() does not wrap, so a wrapped label is listed with the width of its unbroken
        // lines. A line such as "180 of 100 px" is therefore no fault for such a label.
        const QSize need = needed(t);
        list << QStringLiteral("%1 %2 \"%3\": %4 of %5 px at %6 pt")
                    .arg(name(t.widget), t.what, t.text)
                    .arg(need.width())
                    .arg(t.room.width())
                    .arg(t.font.pointSizeF());
    }
    return list;
}

} // namespace textfit
