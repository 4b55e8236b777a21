#pragma once
// Group frames drawn the classic way: an etched border whose top line runs
// through the middle of the caption, with the caption cut into it, and the
// group's controls inside the border. Qt's own styles put the caption above
// the frame instead, which, with controls placed at fixed positions under a
// caption-high top edge, makes the border run through the controls.
#include <QProxyStyle>

namespace kt {

class ClassicFrameStyle : public QProxyStyle
{
    Q_OBJECT
public:
    // Everything but group boxes is left to `base` (taken over; null: the
    // default style).
    explicit ClassicFrameStyle(QStyle *base = nullptr);

    // Space between the frame's left edge and the caption, and around the
    // caption where the border line is left out, in pixels.
    static constexpr int kCaptionIndent = 6;
    static constexpr int kCaptionGap = 2;

    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex *opt, SubControl sc,
                         const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex *opt, QPainter *p,
                            const QWidget *widget = nullptr) const override;
};

// One shared instance over the application's current style, for
// QWidget::setStyle on group boxes; it lives as long as the application.
QStyle *classicFrameStyle();

} // namespace kt
