// The interface in Chinese and English: the language the program starts in,
// a switch from the 工具 menu that takes effect at once and is remembered,
// every text of the windows (main, splash, trend) translated, Qt's own texts
// following, and every control's text fitting its control in both languages.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QtTest>
#include <QChart>
#include <QLegend>
#include <QLegendMarker>

#include "fakeserial.h"
#include "pressopen.h"
#include "quietwindow.h"
#include "ktsim/module.h"
#include "ktsim/simthread.h"
#include "serial/cComm.h"
#include "serial/qtserialio.h"
#include "serial/usersettings.h"
#include "ui/framestyle.h"
#include "ui/frmMain.h"
#include "ui/frmSplash.h"
#include "ui/frmTrend.h"
#include "ui/trendchartview.h"
#include "ui/language.h"
#include "ui/textfit.h"

using namespace kt;

namespace {

void clearSettings()
{
    QSettings s = UserSettings();
    s.clear();
    s.sync();
}

// Chinese characters, CJK punctuation and full-width forms: what an English
// text must not hold.
bool hasChinese(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x303F) || (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// Every text a user can see in a window: captions, labels, button texts,
// tooltips, list entries, edit texts, menu entries. The language menu is
// left out: it names each language in its own script on purpose.
QStringList visibleTexts(QWidget *window)
{
    QStringList texts{window->windowTitle()};
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *w : widgets) {
        if (w->objectName() == QLatin1String("menuLanguage"))
            continue;
        texts << w->toolTip();
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            texts << b->text();
        if (auto *l = qobject_cast<QLabel *>(w))
            texts << l->text();
        if (auto *g = qobject_cast<QGroupBox *>(w))
            texts << g->title();
        if (auto *m = qobject_cast<QMenu *>(w))
            texts << m->title();
        if (auto *c = qobject_cast<QComboBox *>(w)) {
            texts << c->currentText();
            for (int i = 0; i < c->count(); ++i)
                texts << c->itemText(i);
        }
        if (auto *e = qobject_cast<QLineEdit *>(w))
            texts << e->text() << e->placeholderText();
        if (auto *p = qobject_cast<QPlainTextEdit *>(w))
            texts << p->toPlainText();
    }
    for (QAction *a : window->findChildren<QAction *>()) {
        const bool languageMenu = a->objectName().startsWith(QLatin1String("actLanguage"))
            || (a->menu() && a->menu()->objectName() == QLatin1String("menuLanguage"));
        if (!languageMenu)
            texts << a->text() << a->toolTip();
    }
    return texts;
}

} // namespace

class tst_language : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        clearSettings();
        ApplyLanguage(Language::Chinese);
    }
    void cleanup() { ApplyLanguage(Language::Chinese); }

    void languageNames_data();
    void languageNames();
    void startLanguage_data();
    void startLanguage();
    void switchesAtOnce();
    void everyTextTranslated_data();
    void everyTextTranslated();
    void stateTextsFollow();
    void menuChoiceRemembered();
    void qtTextsFollow();
    void rateQuestionButtons_data();
    void rateQuestionButtons();
    void textsFit_data();
    void textsFit();
    void statusLineFits_data();
    void statusLineFits();
    void trendLegendFollows();
};

void tst_language::languageNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expected"); // -1: not a language
    QTest::newRow("zh") << "zh" << int(Language::Chinese);
    QTest::newRow("zh_CN") << "zh_CN" << int(Language::Chinese);
    QTest::newRow("zh-CN, upper case") << "ZH-cn" << int(Language::Chinese);
    QTest::newRow("中文") << QStringLiteral("中文") << int(Language::Chinese);
    QTest::newRow("en") << "en" << int(Language::English);
    QTest::newRow("English") << "English" << int(Language::English);
    QTest::newRow("en_US with blanks") << " en_US " << int(Language::English);
    QTest::newRow("fr") << "fr" << -1;
    QTest::newRow("empty") << "" << -1;
}

void tst_language::languageNames()
{
    QFETCH(QString, name);
    QFETCH(int, expected);
    const std::optional<Language> l = LanguageFromName(name);
    QCOMPARE(l ? int(*l) : -1, expected);
}

void tst_language::startLanguage_data()
{
    QTest::addColumn<QString>("stored"); // empty: nothing saved
    QTest::addColumn<QString>("option"); // --lang; empty: none
    QTest::addColumn<int>("expected");
    QTest::newRow("nothing saved: Chinese, even on an English system")
        << QString() << QString() << int(Language::Chinese);
    QTest::newRow("English saved") << "en" << QString() << int(Language::English);
    QTest::newRow("Chinese saved") << "zh" << QString() << int(Language::Chinese);
    QTest::newRow("unreadable setting") << "klingon" << QString() << int(Language::Chinese);
    QTest::newRow("--lang en over nothing") << QString() << "en" << int(Language::English);
    QTest::newRow("--lang zh over English saved") << "en" << "zh" << int(Language::Chinese);
    QTest::newRow("--lang en over Chinese saved") << "zh" << "en" << int(Language::English);
}

void tst_language::startLanguage()
{
    QFETCH(QString, stored);
    QFETCH(QString, option);
    QFETCH(int, expected);
    // The system's locale plays no part.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    if (!stored.isEmpty())
        UserSettings().setValue(QLatin1String(kLanguageKey), stored);
    const Language l = StartLanguage(option.isEmpty() ? std::nullopt : LanguageFromName(option));
    QLocale::setDefault(before);
    QCOMPARE(int(l), expected);
    // Starting reads the setting, it does not write it.
    QCOMPARE(UserSettings().value(QLatin1String(kLanguageKey)).toString(), stored);
}

void tst_language::switchesAtOnce()
{
    frmMain w(test::QuietDeps());
    QCOMPARE(w.Command8->text(), QStringLiteral("读取"));
    QCOMPARE(w.Frame5->title(), QStringLiteral("站地址设置"));
    ApplyLanguage(Language::English);
    QCOMPARE(CurrentLanguage(), Language::English);
    // The change reaches the windows with the next round of the event loop.
    QTRY_COMPARE(w.Command8->text(), QStringLiteral("Read"));
    QCOMPARE(w.Frame5->title(), QStringLiteral("Station address"));
    QVERIFY(w.windowTitle().startsWith(QLatin1String("KT20-M/KT30-M Setup")));
    QCOMPARE(w.protocol->currentText(), QStringLiteral("Select"));
    QCOMPARE(w.protocol->itemText(0), QStringLiteral("No. 1"));
    QCOMPARE(w.txtMonitor->copyAction()->text(), QStringLiteral("Copy"));
    ApplyLanguage(Language::Chinese);
    QTRY_COMPARE(w.Command8->text(), QStringLiteral("读取"));
    QCOMPARE(w.protocol->currentText(), QStringLiteral("请选择"));
    QCOMPARE(w.protocol->itemText(0), QStringLiteral("协议1"));
    QVERIFY(w.windowTitle().startsWith(QStringLiteral("KT20-M/KT30-M 调试软件")));
}

void tst_language::everyTextTranslated_data()
{
    QTest::addColumn<bool>("builtInEnglish"); // made after the switch, or switched while open
    QTest::newRow("window opened in English") << true;
    QTest::newRow("window switched to English") << false;
}

void tst_language::everyTextTranslated()
{
    QFETCH(bool, builtInEnglish);
    if (builtInEnglish)
        ApplyLanguage(Language::English);
    frmMain w(test::QuietDeps());
    frmSplash splash({});
    frmTrend *trend = w.TrendWindow();
    QVERIFY(trend);
    if (!builtInEnglish) {
        ApplyLanguage(Language::English);
        QTRY_COMPARE(w.Command8->text(), QStringLiteral("Read"));
        QTRY_COMPARE(splash.Frame1->title(), QStringLiteral("Copyright"));
        QTRY_COMPARE(trend->windowTitle(), QStringLiteral("Trend"));
    }
    QStringList texts = visibleTexts(&w) + visibleTexts(&splash) + visibleTexts(trend);
    if (!builtInEnglish) {
        // The monitor is a record: what it showed stays as it was written.
        texts.removeAll(w.txtMonitor->toPlainText());
    }
    for (const QString &t : texts)
        QVERIFY2(!hasChinese(t), qPrintable(t));
}

// Texts that depend on what happened: the live-value caption a reply chose,
// the search button while a search runs.
void tst_language::stateTextsFollow()
{
    sim::SimThread sim;
    QVERIFY(sim.start());
    QVERIFY(sim.setRegister(reg::kInput, 9)); // -1..1 V
    frmMain::Deps deps = test::QuietDeps();
    deps.io = std::make_shared<QtSerialIo>(PortMap::fromSpec("1=" + sim.path()));
    frmMain w(deps);
    w.Combt->setCurrentText(QStringLiteral("9600"));
    kt::test::PressOpen(w);
    QVERIFY(w.oComm()->PortOpen());
    w.Command11->click();
    QTRY_COMPARE_WITH_TIMEOUT(w.Frame3->title(), QStringLiteral("实时电压(MV)"), 5000);
    ApplyLanguage(Language::English);
    QTRY_COMPARE(w.Frame3->title(), QStringLiteral("Live voltage (mV)"));
    ApplyLanguage(Language::Chinese);
    QTRY_COMPARE(w.Frame3->title(), QStringLiteral("实时电压(MV)"));
    w.cmdClosePort->click();

    // While a search runs its button reads Stop, in the language of the
    // moment. Only the posted language change is delivered here, no timer,
    // so the search is surely still running.
    // The module is gone, so nothing answers and the search goes on.
    sim.stop();
    w.Command1->click();
    QCOMPARE(w.Command1->text(), QStringLiteral("停止"));
    ApplyLanguage(Language::English);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(w.Command1->text(), QStringLiteral("Stop"));
    w.Command1->click(); // stops it
    QCOMPARE(w.Command1->text(), QStringLiteral("Search"));
}

void tst_language::menuChoiceRemembered()
{
    frmMain w(test::QuietDeps());
    auto *menu = w.menuTools->findChild<QMenu *>(QStringLiteral("menuLanguage"));
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("语言 / Language"));
    QAction *english = menu->findChild<QAction *>(QStringLiteral("actLanguageEnglish"));
    QAction *chinese = menu->findChild<QAction *>(QStringLiteral("actLanguageChinese"));
    QVERIFY(english && chinese);
    QVERIFY(chinese->isChecked());

    english->trigger();
    QCOMPARE(CurrentLanguage(), Language::English);
    QTRY_COMPARE(w.Command8->text(), QStringLiteral("Read"));
    QCOMPARE(UserSettings().value(QLatin1String(kLanguageKey)).toString(), QStringLiteral("en"));
    QCOMPARE(menu->title(), QStringLiteral("语言 / Language"));
    QCOMPARE(StartLanguage(std::nullopt), Language::English); // the next start
    QVERIFY(english->isChecked());

    chinese->trigger();
    QTRY_COMPARE(w.Command8->text(), QStringLiteral("读取"));
    QCOMPARE(UserSettings().value(QLatin1String(kLanguageKey)).toString(), QStringLiteral("zh"));
    QVERIFY(chinese->isChecked() && !english->isChecked());
}

// Qt's own texts (here a message box's button) come from Debian's Qt
// translations in Chinese and are Qt's English otherwise.
void tst_language::qtTextsFollow()
{
    auto okText = [] {
        QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("t"), QMessageBox::Ok);
        return box.button(QMessageBox::Ok)->text().remove(QLatin1Char('&'));
    };
    ApplyLanguage(Language::Chinese);
    QCOMPARE(okText(), QStringLiteral("确定"));
    ApplyLanguage(Language::English);
    QCOMPARE(okText(), QStringLiteral("OK"));
}

// The rate question names its own buttons (是/否 rather than Qt's Yes/No);
// in English they must read Yes and No as well.
void tst_language::rateQuestionButtons_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("yes");
    QTest::addColumn<QString>("no");
    QTest::newRow("Chinese") << false << QStringLiteral("是") << QStringLiteral("否");
    QTest::newRow("English") << true << QStringLiteral("Yes") << QStringLiteral("No");
}

void tst_language::rateQuestionButtons()
{
    QFETCH(bool, english);
    QFETCH(QString, yes);
    QFETCH(QString, no);
    sim::SimThread sim;
    QVERIFY(sim.start());
    frmMain::Deps deps = test::QuietDeps();   // no ask hook: the real question box
    deps.io = std::make_shared<QtSerialIo>(PortMap::fromSpec("1=" + sim.path()));
    frmMain w(deps);
    ApplyLanguage(english ? Language::English : Language::Chinese);
    w.Combt->setCurrentText(QStringLiteral("9600"));
    kt::test::PressOpen(w);
    QVERIFY(w.oComm()->PortOpen());
    w.bt->setCurrentIndex(w.bt->findText(QStringLiteral("19200")));
    w.Command6->click();
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = w.findChild<QMessageBox *>()) != nullptr);
    QCOMPARE(box->button(QMessageBox::Yes)->text(), yes);
    QCOMPARE(box->button(QMessageBox::No)->text(), no);
    box->button(QMessageBox::No)->click();   // the module keeps its rate
    QCOMPARE(sim.registerValue(reg::kBaud), std::optional<quint16>(quint16(kBt9600Position)));
}

void tst_language::textsFit_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("control");
    frmMain w(test::QuietDeps());
    for (const Language l : {Language::Chinese, Language::English})
        for (QWidget *c : w.findChildren<QWidget *>()) {
            const bool textual = qobject_cast<QAbstractButton *>(c) || qobject_cast<QLabel *>(c)
                || qobject_cast<QGroupBox *>(c) || qobject_cast<QComboBox *>(c)
                || qobject_cast<QLineEdit *>(c);
            // Line edits inside combo boxes are judged with their combo box.
            if (textual && !c->objectName().isEmpty() && !qobject_cast<QComboBox *>(c->parentWidget()))
                QTest::addRow("%s %s", l == Language::English ? "en" : "zh", qPrintable(c->objectName()))
                    << int(l) << c->objectName();
        }
}

// What each control shows must fit inside it (font metrics against the
// control's geometry at the window's fixed layout): nothing clipped,
// nothing running under a neighbour.
void tst_language::textsFit()
{
    QFETCH(int, language);
    QFETCH(QString, control);
    ApplyLanguage(Language(language));
    frmMain w(test::QuietDeps());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget *c = w.findChild<QWidget *>(control);
    QVERIFY(c);
    const QFontMetrics fm = c->fontMetrics();
    auto fits = [&](const QString &text, int room) {
        const int need = fm.horizontalAdvance(text);
        QVERIFY2(need <= room, qPrintable(QStringLiteral("\"%1\" needs %2 px, %3 has %4")
                                              .arg(text).arg(need).arg(control).arg(room)));
    };

    if (auto *b = qobject_cast<QPushButton *>(c)) {
        // Inside the bevel; a menu button's arrow takes its own room.
        fits(b->text(), ButtonTextRoom(b));
    } else if (auto *l = qobject_cast<QLabel *>(c)) {
        fits(l->text(), l->contentsRect().width());
    } else if (auto *g = qobject_cast<QGroupBox *>(c)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        fits(g->title(), g->width() - 2 * ClassicFrameStyle::kCaptionIndent - 2 * ClassicFrameStyle::kCaptionGap);
        // The caption's ink, as the style draws it (centred in its box).
        const QRect ink = fm.tightBoundingRect(g->title())
                              .translated(label.left() + ClassicFrameStyle::kCaptionGap,
                                          label.top() + (label.height() - fm.height()) / 2 + fm.ascent());
        for (const QWidget *child : g->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            QVERIFY2(!child->geometry().intersects(ink),
                     qPrintable(QStringLiteral("caption \"%1\" runs under %2").arg(g->title(), child->objectName())));
    } else if (auto *box = qobject_cast<QComboBox *>(c)) {
        const int room = ComboTextRoom(box);
        QStringList shown{box->currentText()};
        for (int i = 0; i < box->count(); ++i)
            shown << box->itemText(i);
        for (const QString &t : shown)
            fits(t, room);
    } else if (auto *e = qobject_cast<QLineEdit *>(c)) {
        const QMargins m = e->textMargins();
        fits(e->text(), e->contentsRect().width() - m.left() - m.right() - 4);
    }
}

namespace {

// A port behind a long device path, as a USB adapter's by-id link is.
class LongPathIo : public kt::test::FakeSerialIo
{
public:
    QString sio_device(int n) const override
    {
        return n == 12 ? QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")
                       : FakeSerialIo::sio_device(n);
    }
};

} // namespace

void tst_language::statusLineFits_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("open");
    QTest::newRow("zh, port closed") << int(Language::Chinese) << false;
    QTest::newRow("zh, port open") << int(Language::Chinese) << true;
    QTest::newRow("en, port closed") << int(Language::English) << false;
    QTest::newRow("en, port open") << int(Language::English) << true;
}

// The status line at the window's width, one line high, with a long device
// path, 115200 baud and requests counted: it fits (shortened where it must,
// the whole text in its tooltip) and still names the port and the counts.
void tst_language::statusLineFits()
{
    QFETCH(int, language);
    QFETCH(bool, open);
    ApplyLanguage(Language(language));
    auto io = std::make_shared<LongPathIo>();
    io->port(12);
    frmMain::Deps deps = test::QuietDeps();
    deps.io = io;
    frmMain w(deps);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Combt->setCurrentIndex(w.Combt->findData(115200));
    if (open) {
        kt::test::PressOpen(w);
        QVERIFY(w.oComm()->PortOpen());
        for (int i = 0; i < 3; ++i)
            w.Command13->click();
        QTRY_VERIFY(w.counters().sent >= 3);
    }
    QLabel *line = w.statusLine;
    QVERIFY(line->geometry().right() <= w.width());
    QVERIFY(line->height() <= frmMain::kStatusLinePx);
    const QString text = line->text();
    QVERIFY2(line->fontMetrics().horizontalAdvance(text) <= line->contentsRect().width(),
             qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3")
                            .arg(text)
                            .arg(line->fontMetrics().horizontalAdvance(text))
                            .arg(line->contentsRect().width())));
    QVERIFY(!text.contains(QChar(0x2026)));   // shortened in steps, not cut
    QVERIFY2(text.startsWith(QStringLiteral("COM12 ")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("115200")), qPrintable(text));
    QVERIFY(line->toolTip().contains(QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")));
    QCOMPARE(hasChinese(text), language == int(Language::Chinese));
}

// The trend's legend names its lines in the language of the moment.
void tst_language::trendLegendFollows()
{
    frmMain w(test::QuietDeps());
    frmTrend *trend = w.TrendWindow();
    QVERIFY(trend);
    auto legend = [trend] {
        QStringList names;
        for (QLegendMarker *m : trend->chartTrend->chart()->legend()->markers())
            names << m->label();
        names.removeDuplicates();
        return names;
    };
    trend->redrawNow();
    QVERIFY2(legend().contains(QStringLiteral("实时数据")), qPrintable(legend().join('|')));
    ApplyLanguage(Language::English);
    QTRY_COMPARE(trend->windowTitle(), QStringLiteral("Trend"));
    trend->redrawNow();
    for (const QString &name : legend())
        QVERIFY2(!hasChinese(name), qPrintable(name));
    QVERIFY(!legend().isEmpty());
}

QTEST_MAIN(tst_language)
#include "tst_language.moc"
