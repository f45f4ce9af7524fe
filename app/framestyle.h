#pragma once

#include <QProxyStyle>

class QGroupBox;
class QWidget;

// Frames drawn the way the layouts were designed for: the caption stands on the frame's top
// line, which is broken behind it, and the contents' places count from the frame's top edge.
// Qt's own styles put the line below the caption, where it runs through controls placed
// close under the caption.
class CaptionFrameStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Gap between the frame's left edge and the caption.
    static constexpr int kCaptionIndent = 6;

    // A proxy of the application's style.
    CaptionFrameStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                         SubControl subControl, const QWidget *widget = nullptr) const override;
};

// Gives every frame inside window (the frames of its form) the caption-on-the-line look. The
// style belongs to the window.
void useCaptionFrames(QWidget *window);
