#pragma once
// Where a window opens: where the user left it last time, as long as that
// place is still on one of the screens (a monitor may have gone since), or
// else centred on the primary screen.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVariant>
#include <QVector>

class QWidget;

namespace kt {

// The settings key the main window's position is kept under.
inline constexpr char kWindowPlaceKey[] = "Window/Position";

// A stored top-left corner is used if the window's top strip (where the
// title bar is grabbed) would lie at least kGrabbable pixels wide on one of
// the screens' available areas; otherwise the window is centred on the first
// area. Without any screen the window goes to the origin.
inline constexpr int kGrabbable = 48;
QPoint OpeningPlace(QSize windowSize, const QVariant &stored, const QVector<QRect> &screenAreas);

// The same with the application's screens (the primary one first).
QPoint OpeningPlace(QSize windowSize, const QVariant &stored);

} // namespace kt
