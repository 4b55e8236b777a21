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

} // namespace kt
