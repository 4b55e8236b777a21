#include "ui/language.h"

#include "commission/english.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QTranslator>

#include "serial/usersettings.h"

namespace kt {

namespace {

Language g_current = Language::Chinese;

// Not owned by an application object: the options are read under a
// short-lived QCoreApplication before the QApplication exists.
QTranslator &qtTranslator()
{
    static QTranslator t;
    return t;
}

} // namespace

std::optional<Language> LanguageFromName(const QString &name)
{
    const QString n = name.trimmed().toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
    if (n == QLatin1String("zh") || n == QLatin1String("zh_cn") || n == QLatin1String("chinese")
        || n == QStringLiteral("中文"))
        return Language::Chinese;
    if (n == QLatin1String("en") || n == QLatin1String("en_us") || n == QLatin1String("en_gb")
        || n == QLatin1String("english"))
        return Language::English;
    return std::nullopt;
}

QString LanguageCode(Language language)
{
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("zh");
}

Language StartLanguage(const std::optional<Language> &fromCommandLine)
{
    if (fromCommandLine)
        return *fromCommandLine;
    const QString stored = UserSettings().value(QLatin1String(kLanguageKey)).toString();
    return LanguageFromName(stored).value_or(Language::Chinese);
}

void StoreLanguage(Language language)
{
    UserSettings().setValue(QLatin1String(kLanguageKey), LanguageCode(language));
}

void ApplyLanguage(Language language)
{
    commission::UseChinese();
    QCoreApplication::removeTranslator(&qtTranslator());
    g_current = language;
    const QLocale locale = language == Language::English ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                         : QLocale(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(locale);
    // The program's own texts are Chinese already; English needs its
    // catalogue. Qt's texts are English already; Chinese needs Debian's
    // (qt6-translations-l10n) or, on Windows, the one deployed beside the
    // program.
    if (language == Language::English) {
        commission::UseEnglish();
    } else if (qtTranslator().load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                                    QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&qtTranslator());
    }
    // Removing a translator sends LanguageChange as well; with nothing
    // installed or removed (Chinese without Qt's catalogue, at start) the
    // windows built afterwards show the right texts anyway.
}

Language CurrentLanguage() { return g_current; }

QMenu *AddLanguageMenu(QMenu *menu)
{
    QMenu *languages = menu->addMenu(QStringLiteral("语言 / Language"));
    languages->setObjectName(QStringLiteral("menuLanguage"));
    auto *group = new QActionGroup(languages);
    const struct {
        Language language;
        const char *name;
        QString text;
    } choices[] = {{Language::Chinese, "actLanguageChinese", QStringLiteral("中文")},
                   {Language::English, "actLanguageEnglish", QStringLiteral("English")}};
    for (const auto &choice : choices) {
        QAction *a = languages->addAction(choice.text);
        a->setObjectName(QString::fromLatin1(choice.name));
        a->setCheckable(true);
        a->setActionGroup(group);
        const Language language = choice.language;
        QObject::connect(a, &QAction::triggered, languages, [language] {
            StoreLanguage(language);
            if (language != CurrentLanguage())
                ApplyLanguage(language);
        });
    }
    // The tick follows the language however it was chosen.
    auto tick = [languages] {
        const QString name = CurrentLanguage() == Language::English ? QStringLiteral("actLanguageEnglish")
                                                                    : QStringLiteral("actLanguageChinese");
        for (QAction *a : languages->actions())
            a->setChecked(a->objectName() == name);
    };
    tick();
    QObject::connect(languages, &QMenu::aboutToShow, languages, tick);
    return languages;
}

} // namespace kt
