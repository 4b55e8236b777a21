/*
 * Picks a window's opening corner in two steps: one overload gathers the screens' available areas,
 * the other decides from that list alone and so needs no display.
 */
#include "ui/windowplace.h"

#include <QGuiApplication>
#include <QScreen>

namespace kt {

QPoint OpeningPlace(QSize windowSize, const QVariant &stored, const QVector<QRect> &screenAreas)
{
    if (screenAreas.isEmpty())
        return QPoint(0, 0);
    if (stored.isValid() && stored.canConvert<QPoint>()) {
        const QPoint corner = stored.toPoint();
        // The strip along the top edge, as high as a title bar.
        const QRect strip(corner, QSize(windowSize.width(), 24));
        // For a window 495 wide on an area 1920 wide from 0, a corner at x = 1872 leaves 48 pixels
        // and is kept; 1873 leaves 47 and the window is centred.
        for (const QRect &area : screenAreas) {
            const QRect onScreen = strip.intersected(area);
            if (onScreen.width() >= kGrabbable && onScreen.height() > 0)
                return corner;
        }
    }
    const QRect &first = screenAreas.first();
    return first.center() - QPoint(windowSize.width() / 2, windowSize.height() / 2);
}

QPoint OpeningPlace(QSize windowSize, const QVariant &stored)
{
    QVector<QRect> areas;
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        areas << primary->availableGeometry();
    // The primary screen's area is already at the front, where the other overload takes its first
    // area for centring.
    for (const QScreen *screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            areas << screen->availableGeometry();
    return OpeningPlace(windowSize, stored, areas);
}

} // namespace kt
