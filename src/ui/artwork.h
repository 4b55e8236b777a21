#pragma once

// The program's own pictures and the Chinese UI font, shared by the splash
// and the main window.

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace kt {

// Size of the splash picture: the splash window is laid out around it.
inline constexpr QSize kSplashPictureSize{800, 641};

// The application icon (window icon, task bar), rendered from the vector
// source at the usual icon sizes.
QIcon appIcon();

// The splash picture, kSplashPictureSize logical pixels, rendered from the
// vector source; meant to be drawn unscaled. On a high-density screen pass
// its device pixel ratio so the picture stays sharp at the same size.
QPixmap splashPicture(qreal devicePixelRatio = 1.0);

// "宋体" at the given point size. Where SimSun is not installed the
// families that follow it keep Chinese text legible instead of boxes:
// a Song-style CJK face first, then any CJK face.
QFont songFont(qreal pointSize);

// The face of the program's newer texts (the trend, the status line, the
// tools' dialogs): a sans face for Latin text with a CJK face beside it.
// Windows has Segoe UI and Microsoft YaHei UI; Wine has its own Tahoma; on
// Linux, where none of those is installed, the desktop's sans face (Noto
// Sans CJK with fonts-noto-cjk) serves both. Without a named Latin face
// Windows' font matching falls back to a serif face for Latin text.
QFont sansFont(qreal pointSize);
QStringList SansFamilies();

// Whether any installed face covers Simplified Chinese. Without one every
// caption of the windows shows as boxes.
bool HasChineseFont();

// What the user is told then, in English and in Chinese (the Chinese half
// may itself show as boxes; the English one stays readable).
QString NoChineseFontNotice();

// Tells it on standard error and in a message box; only the first call of
// a run says anything.
void ReportMissingChineseFont();

} // namespace kt
