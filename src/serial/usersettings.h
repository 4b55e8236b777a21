#pragma once
// The program's place in the per-user settings store. Organisation and
// application are both the executable's name, so the settings live in
// ~/.config/ktsetup/ktsetup.conf (HKEY_CURRENT_USER\Software\ktsetup\ktsetup
// on Windows). The program's entry gives the application the same name.
#include <QSettings>
#include <QString>

namespace kt {

inline constexpr char kAppName[] = "ktsetup";

inline QString AppName() { return QString::fromLatin1(kAppName); }

inline QSettings UserSettings() { return QSettings(AppName(), AppName()); }

// The program's English texts, compiled from translations/ktsetup_en.ts into
// the core's resources: the window and the command-line tool (which speaks
// English only) load the same catalogue.
inline constexpr char kEnglishCatalog[] = ":/i18n/ktsetup_en.qm";

} // namespace kt
