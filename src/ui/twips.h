#pragma once
// The windows' layouts are kept in twips, the unit they were drawn in: 1440
// twips an inch at 96 pixels an inch gives 15 twips a device-independent
// pixel. A length becomes the nearest whole pixel (7 twips and less round
// down, 8 and more up); every length of both windows is a whole number of
// pixels as it is, so the rule only matters for a new one.
#include <QRect>
#include <QSize>

namespace kt {

constexpr int kTwipsPerPixel = 15;

// For lengths and positions of zero or more.
constexpr int TwipsToPixels(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }

constexpr QSize TwipsSize(int width, int height)
{
    return QSize(TwipsToPixels(width), TwipsToPixels(height));
}

constexpr QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

static_assert(TwipsToPixels(7425) == 495 && TwipsToPixels(7) == 0 && TwipsToPixels(8) == 1);

} // namespace kt
