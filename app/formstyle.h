#pragma once

#include <QProxyStyle>

class QWidget;

// The look the fixed pixel layouts were designed for, over the application's own style:
// - frames carry their caption on the top line, which is broken behind it, and the places of
//   their contents count from the frame's top edge (Qt's styles put the line below the
//   caption, where it runs through controls placed close under it);
// - drop-down lists keep a narrow drop button, so that an entry such as "+-100mV" still fits
//   an 81-pixel list in the 10.5 pt Song face.
class FormStyle : public QProxyStyle
{
    Q_OBJECT

public:
    static constexpr int kCaptionIndent = 6;
    static constexpr int kDropButtonWidth = 15;

    // A proxy of the application's style.
    FormStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                         SubControl subControl, const QWidget *widget = nullptr) const override;

private:
    QRect comboRect(const QStyleOptionComplex *option, SubControl subControl,
                    const QWidget *widget) const;
};

// Gives the frames and drop-down lists of window's form this look. The style belongs to the
// window.
void useFormStyle(QWidget *window);
