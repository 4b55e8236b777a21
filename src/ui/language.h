#pragma once
// The interface's language. Chinese is the language the program is written
// in and the one it starts in, whatever the system's locale says: the
// module's documentation and the technicians' habit are Chinese. English is
// a translation, chosen in the window (remembered) or with --lang.
#include <QString>

#include <optional>

class QMenu;

namespace kt {

enum class Language { Chinese, English };

// The settings key of the chosen language ("zh" or "en").
inline constexpr char kLanguageKey[] = "Window/Language";

// "zh", "zh_CN", "zh-CN", "chinese", "中文" / "en", "en_US", "english" (any
// case); nothing for anything else.
std::optional<Language> LanguageFromName(const QString &name);
QString LanguageCode(Language language); // "zh" or "en"

// The language to start in: the one given on the command line if any,
// else the one saved in the settings, else Chinese.
Language StartLanguage(const std::optional<Language> &fromCommandLine);

// Saves the user's choice for the next start.
void StoreLanguage(Language language);

// Shows the interface in the language from now on: the program's texts and
// Qt's own (buttons of message boxes, context menus, option help). Every
// widget gets QEvent::LanguageChange, upon which windows show their texts
// again.
void ApplyLanguage(Language language);

Language CurrentLanguage();

// Adds the submenu "语言 / Language" with "中文" and "English" to menu: a
// choice is applied at once and saved. Its texts stay the same in either
// language, so whoever cannot read the current one still finds the other.
QMenu *AddLanguageMenu(QMenu *menu);

} // namespace kt
