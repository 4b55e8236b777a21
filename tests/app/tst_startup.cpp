// The program started as a process: --help and --version answer without a
// display, a missing display is reported plainly with status 1 instead of a
// platform plugin's abort, stray options are refused, and a machine without
// a Chinese font is told so once.
#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "buildinfo.h"

namespace {

constexpr int kExitWaitMs = 20000;

struct Run {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString out;
    QString err;
};

// The environment of a machine without any display: no X11, no Wayland, no
// Wayland socket in the runtime folder, no user settings touched.
QProcessEnvironment headless(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("KTSETUP_PORTS"), QString());
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
}

Run runToEnd(const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KTSETUP_PROGRAM), arguments);
    Run r;
    if (!p.waitForStarted() || !p.waitForFinished(kExitWaitMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("did not end by itself");
        return r;
    }
    r.exitCode = p.exitCode();
    r.exitStatus = p.exitStatus();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Runs the program on the offscreen platform past the main window's
// appearance (1.5 s after start), then stops it by its pid.
QString stderrOfAStart(const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KTSETUP_PROGRAM), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
    if (!p.waitForStarted())
        return QStringLiteral("did not start");
    QTest::qWait(2500);
    p.terminate();
    if (!p.waitForFinished(kExitWaitMs)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromUtf8(p.readAllStandardError());
}

const QString kFontNotice = QStringLiteral("No installed font covers Chinese");

} // namespace

class tst_startup : public QObject
{
    Q_OBJECT

private slots:
    void informationWithoutDisplay_data();
    void informationWithoutDisplay();
    void noDisplay_data();
    void noDisplay();
    void strayArgumentsRefused_data();
    void strayArgumentsRefused();
    void noChineseFontToldOnce();
    void chineseFontPresentSaysNothing();
    void fixedSizeHintsOnX11();
};

void tst_startup::informationWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    const QString version = QStringLiteral("ktsetup ") + QLatin1String(kt::kVersion) + QLatin1Char('\n');
    QTest::newRow("--help lists the options") << QStringList{"--help"} << QStringLiteral("--version");
    QTest::newRow("-h") << QStringList{"-h"} << QStringLiteral("--help");
    QTest::newRow("--version") << QStringList{"--version"} << version;
    QTest::newRow("-v") << QStringList{"-v"} << version;
    QTest::newRow("after Qt's own options") << QStringList{"-style", "fusion", "-reverse", "--version"} << version;
    // The help is in the interface's language: Chinese unless told.
    QTest::newRow("--help in Chinese") << QStringList{"--help"} << QStringLiteral("界面语言");
    QTest::newRow("--lang en --help in English") << QStringList{"--lang", "en", "--help"}
                                                 << QStringLiteral("Interface language");
}

void tst_startup::informationWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QTemporaryDir home;
    const Run r = runToEnd(arguments, headless(home));
    QCOMPARE(r.exitStatus, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(expected), qPrintable(r.out));
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
}

void tst_startup::noDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM, empty: unset
    QTest::addColumn<QString>("session");  // XDG_SESSION_TYPE, empty: unset
    QTest::newRow("platform unset") << QStringList() << QString() << QString();
    QTest::newRow("xcb") << QStringList() << QStringLiteral("xcb") << QString();
    QTest::newRow("wayland") << QStringList() << QStringLiteral("wayland") << QString();
    QTest::newRow("wayland, then xcb") << QStringList() << QStringLiteral("wayland;xcb") << QString();
    QTest::newRow("Wayland session without its socket") << QStringList() << QString() << QStringLiteral("wayland");
    QTest::newRow("-platform xcb over an offscreen environment")
        << QStringList{"-platform", "xcb"} << QStringLiteral("offscreen") << QString();
}

void tst_startup::noDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QFETCH(QString, session);
    QTemporaryDir home;
    QProcessEnvironment env = headless(home);
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!session.isEmpty())
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), session);
    const Run r = runToEnd(arguments, env);
    // Ended on its own with status 1, not killed by an abort.
    QCOMPARE(r.exitStatus, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QLatin1String("no display")) && r.err.contains(QLatin1String("DISPLAY")),
             qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("没有可以显示窗口的屏幕")), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QLatin1String("plugin"), Qt::CaseInsensitive), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
}

void tst_startup::strayArgumentsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unknown option") << QStringList{"--no-such-option"} << QStringLiteral("no-such-option");
    QTest::newRow("stray word") << QStringList{"stray"} << QStringLiteral("stray");
    QTest::newRow("unknown language") << QStringList{"--lang", "fr"} << QStringLiteral("fr");
}

// On a platform that needs no display the window system comes up; what Qt
// does not take for itself is then refused before any window opens.
void tst_startup::strayArgumentsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QTemporaryDir home;
    QProcessEnvironment env = headless(home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const Run r = runToEnd(arguments, env);
    QCOMPARE(r.exitStatus, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(expected), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QLatin1String("no display")), qPrintable(r.err));
}

void tst_startup::noChineseFontToldOnce()
{
    QTemporaryDir home;
    // A font configuration with Latin faces only.
    const QString conf = home.filePath(QStringLiteral("fonts.conf"));
    QFile f(conf);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n");
    if (QDir(QStringLiteral("/usr/share/fonts/truetype/dejavu")).exists())
        f.write("  <dir>/usr/share/fonts/truetype/dejavu</dir>\n");
    f.write(QStringLiteral("  <cachedir>%1</cachedir>\n</fontconfig>\n").arg(home.filePath(QStringLiteral("fc-cache"))).toUtf8());
    f.close();
    QProcessEnvironment env = headless(home);
    env.insert(QStringLiteral("FONTCONFIG_FILE"), conf);

    const QString err = stderrOfAStart(env);
    QCOMPARE(err.count(kFontNotice), 1);
    QVERIFY2(err.contains(QStringLiteral("没有可以显示中文的字体")), qPrintable(err));
    QVERIFY2(err.contains(QLatin1String("fonts-noto-cjk")), qPrintable(err));
}

void tst_startup::chineseFontPresentSaysNothing()
{
    QTemporaryDir home;
    const QString err = stderrOfAStart(headless(home));
    QVERIFY2(!err.contains(kFontNotice), qPrintable(err));
}

// What a window manager is told: minimum and maximum size the same (GNOME
// and openbox then offer no maximise button) and, in the Motif hints, no
// maximise or minimise function or button. Needs Xvfb and xprop/xwininfo.
void tst_startup::fixedSizeHintsOnX11()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
    if (xvfb.isEmpty() || xprop.isEmpty() || xwininfo.isEmpty())
        QSKIP("needs Xvfb (xvfb) and xprop, xwininfo (x11-utils)");

    // A server of its own on a free display number, which it prints.
    QProcess server;
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1024x768x24")});
    QVERIFY(server.waitForStarted());
    QString number;
    QDeadlineTimer serverUp(10000);
    // A busy machine may take more than one wait to start it: only the
    // deadline, or the server ending, gives up.
    while (!number.contains(QLatin1Char('\n')) && !serverUp.hasExpired() && server.state() == QProcess::Running) {
        server.waitForReadyRead(500);
        number += QString::fromLatin1(server.readAllStandardOutput());
    }
    number = number.trimmed();
    QVERIFY2(!number.isEmpty(), "Xvfb gave no display number");
    const QString display = QLatin1Char(':') + number;

    QTemporaryDir home;
    QProcessEnvironment env = headless(home);
    env.insert(QStringLiteral("DISPLAY"), display);
    // Under AddressSanitizer: libxkbcommon-x11 (Debian's, not ours) gives
    // strndup a keymap name that is not NUL-terminated; the read stays within
    // the length it passes, but strict string checks stop the program there
    // before its window can appear.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(KTSETUP_PROGRAM), QStringList());
    QVERIFY(app.waitForStarted());

    auto tool = [&](const QString &program, const QStringList &arguments) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        p.waitForFinished(kExitWaitMs);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    // The main window comes 1.5 s after the splash; a sanitizer build on a
    // loaded machine may take many times that to get there.
    QString id;
    QDeadlineTimer shown(60000);
    while (id.isEmpty() && !shown.hasExpired()) {
        const QString tree = tool(xwininfo, {QStringLiteral("-root"), QStringLiteral("-tree")});
        for (const QString &line : tree.split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("\"KT20-M/KT30-M 调试软件")))
                id = line.trimmed().section(QLatin1Char(' '), 0, 0);
        if (id.isEmpty())
            QTest::qWait(200);
    }
    const QString hints = id.isEmpty() ? QString()
                                       : tool(xprop, {QStringLiteral("-id"), id, QStringLiteral("WM_NORMAL_HINTS"),
                                                      QStringLiteral("_MOTIF_WM_HINTS")});
    app.terminate();
    app.waitForFinished(kExitWaitMs);
    server.terminate();
    server.waitForFinished(kExitWaitMs);
    QVERIFY2(!id.isEmpty(), "the main window did not appear");

    // The classic 495 x 584 client area and the 18-pixel status line under it.
    QVERIFY2(hints.contains(QLatin1String("program specified minimum size: 495 by 602")), qPrintable(hints));
    QVERIFY2(hints.contains(QLatin1String("program specified maximum size: 495 by 602")), qPrintable(hints));
    // _MOTIF_WM_HINTS = flags, functions, decorations, input mode, status.
    const QRegularExpression motif(QStringLiteral("_MOTIF_WM_HINTS\\(_MOTIF_WM_HINTS\\) = (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+)"));
    const QRegularExpressionMatch m = motif.match(hints);
    QVERIFY2(m.hasMatch(), qPrintable(hints));
    const uint flags = m.captured(1).toUInt(nullptr, 16);
    const uint functions = m.captured(2).toUInt(nullptr, 16);
    const uint decorations = m.captured(3).toUInt(nullptr, 16);
    constexpr uint kHasFunctions = 0x1, kHasDecorations = 0x2;
    constexpr uint kFuncMinimize = 0x8, kFuncMaximize = 0x10, kFuncClose = 0x20;
    constexpr uint kDecorMinimize = 0x20, kDecorMaximize = 0x40;
    QVERIFY(flags & kHasFunctions);
    QVERIFY(flags & kHasDecorations);
    QVERIFY2(!(functions & (kFuncMinimize | kFuncMaximize)), qPrintable(hints));
    QVERIFY(functions & kFuncClose);
    QVERIFY2(!(decorations & (kDecorMinimize | kDecorMaximize)), qPrintable(hints));
}

QTEST_GUILESS_MAIN(tst_startup)
#include "tst_startup.moc"
