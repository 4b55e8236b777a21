#pragma once
// Texts in a layout fixed to the pixel. The windows were laid out for
// SimSun, whose Latin letters are half as wide as its Chinese ones; the
// faces that stand in for it, and the English texts, can come out a few
// pixels wider than their controls. Such a text is narrowed (a horizontal
// stretch of its font) just enough to fit, rather than clipped or the
// control moved.
#include <QString>

#include <QStringList>

class QComboBox;
class QFontMetrics;
class QPushButton;
class QWidget;

namespace kt {

// Narrowest a text is made: below this it stops being easy to read.
inline constexpr int kNarrowestStretch = 75;

// Sets w's font stretch so that text fits room pixels (100 % when it fits
// as it is, never below kNarrowestStretch).
void CondenseToFit(QWidget *w, const QString &text, int room);

// The room a button's text has: its contents inside the bevel.
int ButtonTextRoom(const QPushButton *b);
// The room of a drop-down list's text field.
int ComboTextRoom(const QComboBox *c);

// Every push button under root fitted to its own text; a drop-down list to
// its widest entry and its shown text.
void CondenseButtonsToFit(QWidget *root);
void CondenseComboToFit(QComboBox *c);

// The first of `forms` (from the fullest to the shortest) that fits `room`
// pixels in `fm`; the last one elided at the right when none does.
QString FirstThatFits(const QStringList &forms, const QFontMetrics &fm, int room);

} // namespace kt
