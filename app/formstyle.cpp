#include "app/formstyle.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPainter>
#include <QStyleOptionGroupBox>

namespace
{

// A CJK ideograph is one em wide in every CJK face, so this is the caption's em size in pixels
// whatever face stands in for the designed one.
qreal emSize(const QFontMetricsF &fm)
{
    return fm.horizontalAdvance(QChar(0x4E2D));
}

// The designed Song face puts 88 % of the em above the baseline; Noto's CJK faces have much
// taller line metrics, which would push the caption down into the frame's contents.
constexpr qreal kEmAscent = 0.88;
constexpr int kCaptionPadding = 1;

bool plainFrame(const QStyleOptionComplex *option)
{
    const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
    return box && !(box->subControls & QStyle::SC_GroupBoxCheckBox) &&
           !(box->features & QStyleOptionFrame::Flat);
}

QRectF captionRect(const QStyleOptionGroupBox &option)
{
    const QFontMetricsF fm(option.fontMetrics);
    const qreal em = emSize(fm);
    const qreal width = fm.horizontalAdvance(option.text) + 2 * kCaptionPadding;
    return {qreal(FormStyle::kCaptionIndent), 0, width, em};
}

// Left end of the caption's baseline.
QPointF captionOrigin(const QStyleOptionGroupBox &option)
{
    const qreal em = emSize(QFontMetricsF(option.fontMetrics));
    return {qreal(FormStyle::kCaptionIndent + kCaptionPadding), qreal(qRound(em * kEmAscent))};
}

// The top line runs through the middle of the caption.
int frameTop(const QStyleOptionGroupBox &option)
{
    if (option.text.isEmpty())
        return 0;
    return qRound(emSize(QFontMetricsF(option.fontMetrics)) / 2);
}

} // namespace

FormStyle::FormStyle() : QProxyStyle(nullptr) {}

QRect FormStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                                SubControl subControl, const QWidget *widget) const
{
    if (control == CC_ComboBox && option)
        return comboRect(option, subControl, widget);
    if (control != CC_GroupBox || !plainFrame(option))
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const auto &box = *qstyleoption_cast<const QStyleOptionGroupBox *>(option);
    switch (subControl) {
    case SC_GroupBoxLabel:
        return captionRect(box).toAlignedRect();
    case SC_GroupBoxFrame:
        return box.rect.adjusted(0, frameTop(box), 0, 0);
    case SC_GroupBoxContents:
        return box.rect.adjusted(2, frameTop(box) + 2, -2, -2);
    default:
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
}

void FormStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                   QPainter *painter, const QWidget *widget) const
{
    if (control != CC_GroupBox || !plainFrame(option)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const auto &box = *qstyleoption_cast<const QStyleOptionGroupBox *>(option);
    const QPalette::ColorGroup group =
        (box.state & State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    const QRectF caption = box.text.isEmpty() ? QRectF() : captionRect(box);

    painter->save();
    if (box.subControls & SC_GroupBoxFrame) {
        QRegion around(box.rect);
        around -= caption.toAlignedRect();
        painter->setClipRegion(around);
        // An etched line: a shadow line with a light line one pixel to its lower right.
        const QRect frame = box.rect.adjusted(0, frameTop(box), -1, -1);
        painter->setPen(box.palette.color(group, QPalette::Dark));
        painter->drawRect(frame.adjusted(0, 0, -1, -1));
        painter->setPen(box.palette.color(group, QPalette::Light));
        painter->drawRect(frame.adjusted(1, 1, 0, 0));
        painter->setClipping(false);
    }
    if ((box.subControls & SC_GroupBoxLabel) && !box.text.isEmpty()) {
        // The frame's own text colour, so that a highlighted frame shows its caption so.
        painter->setPen(box.palette.color(group, QPalette::WindowText));
        if (widget)
            painter->setFont(widget->font());
        painter->drawText(captionOrigin(box), box.text);
    }
    painter->restore();
}

QRect FormStyle::comboRect(const QStyleOptionComplex *option, SubControl subControl,
                           const QWidget *widget) const
{
    const QRect base = QProxyStyle::subControlRect(CC_ComboBox, option, subControl, widget);
    const QRect arrow = QProxyStyle::subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
    const int gain = arrow.width() - kDropButtonWidth;
    if (gain <= 0 || option->direction != Qt::LeftToRight)
        return base;
    switch (subControl) {
    case SC_ComboBoxArrow:
        return base.adjusted(gain, 0, 0, 0);
    case SC_ComboBoxEditField:
        return base.adjusted(0, 0, gain, 0);
    default:
        return base;
    }
}

void useFormStyle(QWidget *window)
{
    auto *style = new FormStyle;
    style->setParent(window);
    const QList<QWidget *> controls = window->findChildren<QWidget *>();
    for (QWidget *w : controls) {
        if (qobject_cast<QGroupBox *>(w) || qobject_cast<QComboBox *>(w))
            w->setStyle(style);
    }
}
