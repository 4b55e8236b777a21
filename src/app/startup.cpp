#include "app/startup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

#include "buildinfo.h"
#include "serial/usersettings.h"
#include "ui/language.h"

namespace kt {

void AddProgramOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QCoreApplication::translate(
        "ktsetup", "KT20-M/KT30-M 温度变送模块调试软件：通过串口 (Modbus RTU) 读取和设置模块的参数。"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("lang"),
                      QCoreApplication::translate("ktsetup", "界面语言：zh（中文，默认）或 en（英语）。"),
                      QStringLiteral("zh|en")});
    // Qt's own options come as single-dash words (-platform, -style,
    // -reverse): read as long options they are not mistaken for -v or -h.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
}

namespace {

// Shows everything from here on in the language --lang names, else the
// saved one, else Chinese. Qt's options are not known to the parser and may
// carry values: what it does not understand is judged later.
void applyLanguageOption(const QStringList &arguments)
{
    QCommandLineParser parser;
    AddProgramOptions(parser);
    parser.parse(arguments);
    ApplyLanguage(StartLanguage(LanguageFromName(parser.value(QStringLiteral("lang")))));
}

} // namespace

std::optional<int> AnswerInformationOptions(int argc, char **argv)
{
    // Names the program in the usage line and carries the translations; no
    // window system is loaded.
    QCoreApplication core(argc, argv);
    applyLanguageOption(core.arguments());
    QCommandLineParser parser;
    AddProgramOptions(parser);
    parser.parse(core.arguments());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(parser.helpText().toUtf8().constData(), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", qPrintable(AppName()), kVersion);
        return 0;
    }
    return std::nullopt;
}

std::optional<int> SetUpFromOptions(QCoreApplication &app)
{
    applyLanguageOption(app.arguments());
    QCommandLineParser parser;
    AddProgramOptions(parser);
    // Qt has taken its own options out by now; an unknown one ends the
    // program with the parser's message.
    parser.process(app);
    QString problem;
    const QString lang = parser.value(QStringLiteral("lang"));
    if (parser.isSet(QStringLiteral("lang")) && !LanguageFromName(lang))
        problem = QCoreApplication::translate("ktsetup", "不认识的语言：%1（可用 zh 或 en）").arg(lang);
    else if (!parser.positionalArguments().isEmpty())
        problem = QCoreApplication::translate("ktsetup", "多余的参数：%1")
                      .arg(parser.positionalArguments().join(QLatin1Char(' ')));
    if (problem.isEmpty())
        return std::nullopt;
    std::fprintf(stderr, "%s: %s\n", qPrintable(AppName()), problem.toUtf8().constData());
    return 1;
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
namespace {

// The value of a Qt option given as "-name value" or "--name=value".
QString optionValue(const QStringList &arguments, const QString &name)
{
    QString value;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if ((a == QLatin1Char('-') + name || a == QLatin1String("--") + name) && i + 1 < arguments.size())
            value = arguments.at(++i);
        else if (a.startsWith(QLatin1Char('-') + name + QLatin1Char('='))
                 || a.startsWith(QLatin1String("--") + name + QLatin1Char('=')))
            value = a.mid(a.indexOf(QLatin1Char('=')) + 1);
    }
    return value;
}

} // namespace
#endif

QString NoDisplayReason(const QStringList &arguments, const QProcessEnvironment &environment)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // The platforms Qt will try, in order, as QGuiApplication picks them:
    // -platform, else QT_QPA_PLATFORM, else the default (xcb on this
    // system) with Wayland put first in a Wayland session.
    QString spec = optionValue(arguments, QStringLiteral("platform"));
    if (spec.isEmpty())
        spec = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    QStringList platforms;
    for (const QString &entry : spec.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        platforms << entry.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
    if (platforms.isEmpty()) {
        platforms << QStringLiteral("xcb");
        if (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
            || environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland"))
            platforms.prepend(QStringLiteral("wayland"));
    }

    bool judged = true;
    for (const QString &platform : platforms) {
        if (platform == QLatin1String("xcb")) {
            if (!environment.value(QStringLiteral("DISPLAY")).isEmpty()
                || !optionValue(arguments, QStringLiteral("display")).isEmpty())
                return QString();
        } else if (platform.startsWith(QLatin1String("wayland"))) {
            // Without WAYLAND_DISPLAY a client looks for the socket
            // "wayland-0" in the runtime folder.
            if (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
                return QString();
            const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
            if (!runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("wayland-0"))))
                return QString();
        } else {
            // offscreen, vnc, eglfs, linuxfb...: Qt reports on these itself.
            judged = false;
        }
    }
    if (!judged)
        return QString();
    return QStringLiteral(
        "ktsetup: 没有可以显示窗口的屏幕：DISPLAY 和 WAYLAND_DISPLAY 都没有设置。\n"
        "         请在桌面会话中启动；不需要屏幕时可用 \"ktsetup -platform offscreen\"。\n"
        "ktsetup: no display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
        "         Start it in a desktop session, or run \"ktsetup -platform offscreen\" without a screen.\n");
#else
    Q_UNUSED(arguments);
    Q_UNUSED(environment);
    return QString();
#endif
}

} // namespace kt
