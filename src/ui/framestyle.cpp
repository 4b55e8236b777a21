#include "ui/framestyle.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <qdrawutil.h>

namespace kt {

ClassicFrameStyle::ClassicFrameStyle(QStyle *base) : QProxyStyle(base) {}

QRect ClassicFrameStyle::subControlRect(ComplexControl cc, const QStyleOptionComplex *opt,
                                        SubControl sc, const QWidget *widget) const
{
    const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(opt);
    // A check box in the caption keeps the base style's look whole.
    if (cc != CC_GroupBox || !box || (box->subControls & SC_GroupBoxCheckBox))
        return QProxyStyle::subControlRect(cc, opt, sc, widget);

    const QFontMetrics &fm = box->fontMetrics;
    const bool titled = !box->text.isEmpty();
    // The top line sits at half the caption's height, so the caption is
    // centred on it.
    const int top = titled ? fm.height() / 2 : 0;
    const QRect frame = box->rect.adjusted(0, top, 0, 0);
    switch (sc) {
    case SC_GroupBoxFrame:
        return frame;
    case SC_GroupBoxContents:
        return frame.adjusted(2, titled ? fm.height() - top : 2, -2, -2);
    case SC_GroupBoxLabel: {
        if (!titled)
            return QRect();
        const int width = fm.horizontalAdvance(box->text) + 2 * kCaptionGap;
        QRect label(box->rect.left() + kCaptionIndent, box->rect.top(), width, fm.height());
        return label.intersected(box->rect);
    }
    default:
        return QProxyStyle::subControlRect(cc, opt, sc, widget);
    }
}

void ClassicFrameStyle::drawComplexControl(ComplexControl cc, const QStyleOptionComplex *opt,
                                           QPainter *p, const QWidget *widget) const
{
    const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(opt);
    if (cc != CC_GroupBox || !box || (box->subControls & SC_GroupBoxCheckBox)) {
        QProxyStyle::drawComplexControl(cc, opt, p, widget);
        return;
    }
    const QRect frame = subControlRect(CC_GroupBox, box, SC_GroupBoxFrame, widget);
    const QRect label = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);

    if (box->subControls & SC_GroupBoxFrame) {
        p->save();
        // The border stops short of the caption on both sides.
        QRegion clip(box->rect);
        if (label.isValid())
            clip -= label;
        p->setClipRegion(clip);
        if (box->features & QStyleOptionFrame::Flat) {
            // A flat group: the top line alone.
            const int y = frame.top();
            p->setPen(box->palette.color(QPalette::Dark));
            p->drawLine(frame.left(), y, frame.right(), y);
            p->setPen(box->palette.color(QPalette::Light));
            p->drawLine(frame.left(), y + 1, frame.right(), y + 1);
        } else {
            // Etched: a dark line with a light one beside it, inside and out.
            qDrawShadeRect(p, frame, box->palette, true, 1, 0);
        }
        p->restore();
    }

    if ((box->subControls & SC_GroupBoxLabel) && label.isValid()) {
        QPalette palette = box->palette;
        if (box->textColor.isValid())
            palette.setColor(QPalette::WindowText, box->textColor);
        const QRect text = label.adjusted(kCaptionGap, 0, -kCaptionGap, 0);
        int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        if (!proxy()->styleHint(SH_UnderlineShortcut, box, widget))
            flags |= Qt::TextHideMnemonic;
        else
            flags |= Qt::TextShowMnemonic;
        proxy()->drawItemText(p, text, flags, palette, box->state & State_Enabled, box->text,
                              QPalette::WindowText);
        if (box->state & State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(*box);
            focus.rect = label;
            proxy()->drawPrimitive(PE_FrameFocusRect, &focus, p, widget);
        }
    }
}

QStyle *classicFrameStyle()
{
    // Made once, over the style the application has when the first window
    // asks; the application deletes it on exit.
    static QPointer<ClassicFrameStyle> style;
    if (!style) {
        style = new ClassicFrameStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(qApp);
    }
    return style;
}

} // namespace kt
