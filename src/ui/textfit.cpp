/*
 * Narrows a control's font horizontally until its text fits the pixels the control offers. The
 * room functions describe the control to its QStyle and ask for the text area, so bevels and
 * arrows follow the style in use. CondenseToFit measures and sets the font, and the button and
 * combo helpers feed it those rooms.
 */
#include "ui/textfit.h"

#include <QFontMetrics>

#include <QComboBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace kt {

void CondenseToFit(QWidget *w, const QString &text, int room)
{
    QFont font = w->font();
    // Measuring starts from full width each time, so a control condensed for a longer text widens
    // again for a shorter one.
    font.setStretch(100);
    const int need = QFontMetrics(font).horizontalAdvance(text);
    if (need > room && need > 0 && room > 0) {
        // Rounded down, and checked again: glyph advances are rounded to
        // whole pixels, so a stretch of room/need may still be a pixel over.
        int stretch = std::max(kNarrowestStretch, room * 100 / need);
        // With need 110 and room 100 the first try is 90 %. With need 200 it would be 50, is
        // raised to 75, and the text stays too wide.
        for (;;) {
            font.setStretch(stretch);
            if (stretch <= kNarrowestStretch || QFontMetrics(font).horizontalAdvance(text) <= room)
                break;
            --stretch;
        }
    }
    if (w->font() != font)
        w->setFont(font);
}

int ButtonTextRoom(const QPushButton *b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    if (b->isDefault())
        opt.features |= QStyleOptionButton::DefaultButton;
    if (b->autoDefault())
        opt.features |= QStyleOptionButton::AutoDefaultButton;
    if (b->menu())
        opt.features |= QStyleOptionButton::HasMenu;
    int room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
    // The menu arrow is drawn within the contents, so its width is not available to the text.
    if (b->menu())
        room -= b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, b);
    return room;
}

int ComboTextRoom(const QComboBox *c)
{
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.frame = c->hasFrame();
    opt.subControls = QStyle::SC_All;
    return c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
}

void CondenseButtonsToFit(QWidget *root)
{
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (!b->text().isEmpty())
            CondenseToFit(b, b->text(), ButtonTextRoom(b));
}

void CondenseComboToFit(QComboBox *c)
{
    // The widest of what the field can show.
    QString widest = c->currentText();
    // Both widths are taken in the combo's present font, condensed or not, so the comparison holds
    // either way.
    for (int i = 0; i < c->count(); ++i)
        if (c->fontMetrics().horizontalAdvance(c->itemText(i)) > c->fontMetrics().horizontalAdvance(widest))
            widest = c->itemText(i);
    CondenseToFit(c, widest, ComboTextRoom(c));
}

QString FirstThatFits(const QStringList &forms, const QFontMetrics &fm, int room)
{
    for (const QString &form : forms)
        if (fm.horizontalAdvance(form) <= room)
            return form;
    return forms.isEmpty() ? QString() : fm.elidedText(forms.last(), Qt::ElideRight, room);
}

} // namespace kt
