// The main window as its layout table says, on a screen of one or two
// device pixels a pixel (the suite runs this twice, once with
// QT_SCALE_FACTOR=2): every control of the table made once, of its kind, in
// its container, at its twips place in pixels, painted there in device
// pixels, apart from its neighbours unless drawn over them on purpose, in
// the focus chain in the table's order, and showing its texts in either
// language.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QtTest>

#include "quietwindow.h"
#include "serial/usersettings.h"
#include "ui/artwork.h"
#include "ui/frmMain.h"
#include "ui/language.h"
#include "ui/mainlayout.h"
#include "ui/monitorview.h"

using namespace kt;

namespace {

QString nameOf(const char *name) { return name ? QString::fromLatin1(name) : QStringLiteral("frmMain"); }

const ControlRow *rowOf(const QString &name)
{
    for (const ControlRow &row : MainLayout())
        if (nameOf(row.name) == name)
            return &row;
    return nullptr;
}

// Whether the control is what its kind makes.
bool isOfKind(QWidget *w, ControlKind kind)
{
    switch (kind) {
    case ControlKind::Title:
    case ControlKind::Label:
        return qobject_cast<QLabel *>(w);
    case ControlKind::Group:
        return qobject_cast<QGroupBox *>(w);
    case ControlKind::Button:
        return qobject_cast<QPushButton *>(w);
    case ControlKind::Edit:
        return qobject_cast<QLineEdit *>(w);
    case ControlKind::List:
    case ControlKind::EditableList: {
        auto *c = qobject_cast<QComboBox *>(w);
        return c && c->isEditable() == (kind == ControlKind::EditableList);
    }
    case ControlKind::PortList:
        return dynamic_cast<PortList *>(w);
    case ControlKind::Circle:
        return qobject_cast<FilledCircle *>(w);
    case ControlKind::Monitor:
        return qobject_cast<MonitorView *>(w);
    }
    return false;
}

// The text a control shows for its row's text (not an edit's content).
QString shownText(QWidget *w)
{
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->title();
    if (auto *b = qobject_cast<QPushButton *>(w))
        return b->text();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    return {};
}

// The window's picture in device pixels, and the part of it where a
// control lies.
QImage devicePicture(QWidget *w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

QImage partOf(const QImage &window, const QRect &logical, qreal ratio)
{
    const QRect device(QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)),
                       QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
    return window.copy(device);
}

// Controls drawn over one another by design: CLR over the monitor's upper
// right corner.
const QVector<QPair<QString, QString>> kDesignedOverlaps{{QStringLiteral("Command23"), QStringLiteral("txtMonitor")}};

bool designedOverlap(const QString &a, const QString &b)
{
    for (const auto &pair : kDesignedOverlaps)
        if ((pair.first == a && pair.second == b) || (pair.first == b && pair.second == a))
            return true;
    return false;
}

// A change of language reaches the windows with the next round of the
// event loop; this delivers it now.
void switchTo(Language language)
{
    ApplyLanguage(language);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

} // namespace

class tst_mainlayout : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QSettings s = UserSettings();
        s.clear();
        s.sync();
        ApplyLanguage(Language::Chinese);
    }
    void cleanup() { ApplyLanguage(Language::Chinese); }

    void tableIsWhole();
    void controls_data();
    void controls();
    void painted_data();
    void painted();
    void apart_data();
    void apart();
    void focusChain();
    void texts_data();
    void texts();
};

// What the builder relies on: unique names, containers made before what
// they hold and able to hold it, every control that takes the keyboard in
// the focus order once, and lengths of whole pixels (a twips length that is
// not one is a mistyped figure: the layout was drawn in whole pixels).
void tst_mainlayout::tableIsWhole()
{
    QSet<QString> seen;
    QSet<QString> groups;
    for (const ControlRow &row : MainLayout()) {
        const QString name = nameOf(row.name);
        QVERIFY2(!seen.contains(name), qPrintable(name + QStringLiteral(" twice")));
        seen.insert(name);
        if (row.parent)
            QVERIFY2(groups.contains(nameOf(row.parent)),
                     qPrintable(name + QStringLiteral(" in ") + nameOf(row.parent)
                                + QStringLiteral(", no group made before it")));
        if (row.kind == ControlKind::Group)
            groups.insert(name);
        for (const int length : {row.left, row.top, row.width, row.height})
            QVERIFY2(length % kTwipsPerPixel == 0,
                     qPrintable(QStringLiteral("%1: %2 twips").arg(name).arg(length)));
    }

    QStringList focus;
    for (const char *name : MainFocusOrder()) {
        QVERIFY2(rowOf(nameOf(name)), name);
        QVERIFY2(!focus.contains(nameOf(name)), name);
        focus << nameOf(name);
    }
    for (const ControlRow &row : MainLayout()) {
        const bool takesKeys = row.kind != ControlKind::Title && row.kind != ControlKind::Label
            && row.kind != ControlKind::Group && row.kind != ControlKind::Circle;
        QCOMPARE(focus.contains(nameOf(row.name)), takesKeys);
    }
}

void tst_mainlayout::controls_data()
{
    QTest::addColumn<QString>("name");
    for (const ControlRow &row : MainLayout())
        QTest::newRow(row.name) << nameOf(row.name);
}

// Made once, of its kind, in its container, at its place in pixels and
// inside the container; the font of its row.
void tst_mainlayout::controls()
{
    QFETCH(QString, name);
    const ControlRow &row = *rowOf(name);
    frmMain w(test::QuietDeps());
    const QList<QWidget *> found = w.findChildren<QWidget *>(name);
    QCOMPARE(found.size(), 1);
    QWidget *control = found.first();
    QVERIFY2(isOfKind(control, row.kind), control->metaObject()->className());
    QCOMPARE(control->parentWidget()->objectName(), nameOf(row.parent));
    QCOMPARE(control->geometry(), TwipsRect(row.left, row.top, row.width, row.height));
    QVERIFY2(control->parentWidget()->rect().contains(control->geometry()),
             qPrintable(QStringLiteral("outside %1").arg(nameOf(row.parent))));
    QCOMPARE(control->font().pointSizeF(), row.points);
    const QFont face = row.flags & SansFace ? sansFont(row.points) : songFont(row.points);
    QCOMPARE(control->font().family(), face.family());
    QCOMPARE(control->font().bold(), row.kind == ControlKind::Title);
}

void tst_mainlayout::painted_data()
{
    QTest::addColumn<QString>("name");
    for (const ControlRow &row : MainLayout()) {
        if (row.parent)
            continue;   // painted with its group
        bool overlapped = false;
        for (const auto &pair : kDesignedOverlaps)
            overlapped = overlapped || pair.first == nameOf(row.name) || pair.second == nameOf(row.name);
        if (!overlapped)
            QTest::newRow(row.name) << nameOf(row.name);
    }
    // Only the middle of the one on top: its corners show what lies under.
    for (const auto &pair : kDesignedOverlaps)
        QTest::addRow("%s over %s", qPrintable(pair.first), qPrintable(pair.second)) << pair.first;
}

// The window's picture, in device pixels, holds the control's own picture
// where the table puts it: nothing is drawn at a place reckoned in the
// wrong kind of pixel, and what lies over another is drawn over it.
void tst_mainlayout::painted()
{
    QFETCH(QString, name);
    frmMain w(test::QuietDeps());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *control = w.findChild<QWidget *>(name);
    QVERIFY(control);
    const qreal ratio = w.devicePixelRatioF();
    // The scaled run must really be scaled.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QCOMPARE(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    const QImage window = devicePicture(&w);
    QCOMPARE(window.size(), w.size() * ratio);
    QImage own = devicePicture(control);
    QCOMPARE(own.size(), control->size() * ratio);
    QRect where = control->geometry();
    bool onTop = false;
    for (const auto &pair : kDesignedOverlaps)
        onTop = onTop || pair.first == name;
    if (onTop) {
        const int inset = 4;
        where = where.adjusted(inset, inset, -inset, -inset);
        own = partOf(own, QRect(QPoint(inset, inset), where.size()), ratio);
    }
    QVERIFY2(partOf(window, where, ratio) == own,
             qPrintable(QStringLiteral("%1 at %2,%3 (device pixel ratio %4)")
                            .arg(name).arg(where.x()).arg(where.y()).arg(ratio)));
}

void tst_mainlayout::apart_data()
{
    QTest::addColumn<QString>("container");
    QStringList containers;
    for (const ControlRow &row : MainLayout())
        if (!containers.contains(nameOf(row.parent)))
            containers << nameOf(row.parent);
    for (const QString &c : containers)
        QTest::newRow(qPrintable(c)) << c;
}

// No two controls of one container overlap, except where one is drawn
// over another on purpose; that one then lies above it.
void tst_mainlayout::apart()
{
    QFETCH(QString, container);
    frmMain w(test::QuietDeps());
    QWidget *holder = container == w.objectName() ? &w : w.findChild<QWidget *>(container);
    QVERIFY(holder);
    QVector<QWidget *> held;
    for (const ControlRow &row : MainLayout())
        if (nameOf(row.parent) == container)
            held << w.findChild<QWidget *>(nameOf(row.name));
    const QObjectList stacking = holder->children();
    for (int i = 0; i < held.size(); ++i)
        for (int j = i + 1; j < held.size(); ++j) {
            QWidget *a = held[i];
            QWidget *b = held[j];
            if (!a->geometry().intersects(b->geometry()))
                continue;
            QVERIFY2(designedOverlap(a->objectName(), b->objectName()),
                     qPrintable(a->objectName() + QStringLiteral(" overlaps ") + b->objectName()));
            const ControlRow *rowA = rowOf(a->objectName());
            QWidget *top = rowA->flags & OnTop ? a : b;
            QWidget *under = top == a ? b : a;
            QVERIFY2(rowOf(top->objectName())->flags & OnTop, qPrintable(top->objectName()));
            QVERIFY2(stacking.indexOf(top) > stacking.indexOf(under),
                     qPrintable(top->objectName() + QStringLiteral(" under ") + under->objectName()));
        }
}

// Tab goes through every control that takes the keyboard in the table's
// order and through nothing else; the first has the focus at the start.
void tst_mainlayout::focusChain()
{
    frmMain w(test::QuietDeps());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStringList expected;
    for (const char *name : MainFocusOrder())
        expected << nameOf(name);
    QCOMPARE(w.focusWidget() ? w.focusWidget()->objectName() : QString(), expected.first());

    QStringList chain;
    QWidget *at = w.findChild<QWidget *>(expected.first());
    QWidget *start = at;
    do {
        const QString name = at->objectName();
        // Editable lists and the monitor hold parts of their own in the chain.
        const bool part = name.isEmpty() || name.startsWith(QLatin1String("qt_"));
        if (!part && (at->focusPolicy() & Qt::TabFocus) && at->window() == &w)
            chain << name;
        at = at->nextInFocusChain();
    } while (at != start);
    QCOMPARE(chain, expected);
}

void tst_mainlayout::texts_data()
{
    QTest::addColumn<QString>("name");
    for (const ControlRow &row : MainLayout())
        if ((row.text && row.kind != ControlKind::Edit) || row.tip)
            QTest::newRow(row.name) << nameOf(row.name);
}

// The caption and the tooltip of a row are shown, in Chinese and in
// English after a change of language, and in Chinese again.
void tst_mainlayout::texts()
{
    QFETCH(QString, name);
    const ControlRow &row = *rowOf(name);
    frmMain w(test::QuietDeps());
    auto *control = w.findChild<QWidget *>(name);
    QVERIFY(control);
    auto check = [&](const char *language) {
        if (row.text && row.kind != ControlKind::Edit)
            QVERIFY2(shownText(control) == QCoreApplication::translate("kt::frmMain", row.text),
                     qPrintable(QStringLiteral("%1: \"%2\"").arg(QLatin1String(language), shownText(control))));
        if (row.tip)
            QVERIFY2(control->toolTip() == QCoreApplication::translate("kt::frmMain", row.tip),
                     qPrintable(QStringLiteral("%1: tooltip \"%2\"").arg(QLatin1String(language), control->toolTip())));
    };
    check("Chinese");
    if (QTest::currentTestFailed())
        return;
    switchTo(Language::English);
    if (row.text && row.kind != ControlKind::Edit)
        QVERIFY2(QCoreApplication::translate("kt::frmMain", row.text) != QString::fromUtf8(row.text),
                 "no English for it");
    check("English");
    if (QTest::currentTestFailed())
        return;
    switchTo(Language::Chinese);
    check("Chinese again");
}

QTEST_MAIN(tst_mainlayout)
#include "tst_mainlayout.moc"
