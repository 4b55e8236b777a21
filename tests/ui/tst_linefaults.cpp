// The real window against a misbehaving simulated module on a real pty:
// late answers, answers sent twice, frames the module sends by itself (with
// its own address and with station 0). Whatever the window shows after 读取全部,
// 快速读取 or a classic press is the module's own value of that field, or the
// field visibly says it was not read (blank or greyed); never another
// register's value. Beside it: the tools' traffic in the status line's
// counters and the monitor, and the rate list following the line.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include "windowbench.h"
#include "link/line.h"
#include "serial/cComm.h"
#include "serial/qtserialio.h"
#include "ui/commissionpanel.h"
#include "ui/frmMain.h"

using namespace kt;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 20000;

// What the window shows of the module, field by field.
struct Shown
{
    QMap<QString, QString> text;
    QMap<QString, bool> current;
};

// The window on the module of distinct values, and what these tests look at.
struct Bench : test::WindowBench
{
    QList<std::pair<QString, QWidget *>> fields() const
    {
        return {{"CH1", w->CH1}, {"device", w->device}, {"fhGPRSaddr", w->fhGPRSaddr}, {"just1", w->just1},
                {"SNEDTIME", w->SNEDTIME}, {"bt", w->bt}, {"sensor", w->sensor}, {"protocol", w->protocol}};
    }
    Shown shown() const
    {
        Shown s;
        for (const auto &[name, field] : fields()) {
            if (auto *e = qobject_cast<QLineEdit *>(field))
                s.text[name] = e->text().trimmed();
            else
                s.text[name] = QString::number(qobject_cast<QComboBox *>(field)->currentIndex());
            const QVariant current = field->property("current");
            s.current[name] = !current.isValid() || current.toBool();
        }
        return s;
    }
    void blankFields()
    {
        // The lists stay: the input type scales the live value.
        for (QLineEdit *e : {w->CH1, w->device, w->fhGPRSaddr, w->just1, w->SNEDTIME})
            e->setText(QStringLiteral("?"));
    }
    bool readAll()
    {
        w->tools()->actReadAll->trigger();
        return waitIdle(kWaitMs);
    }
    // Every classic read button once, each waited out.
    bool pressAll()
    {
        for (QPushButton *b : {w->Command8, w->Command13, w->Command20, w->Command2, w->Command26, w->Command7,
                               w->Command11, w->Command9}) {
            // Each request ends answered or unanswered before the next.
            // Each request ends (answered, dropped or unanswered) before the
            // next; a quick read when its command ends.
            const int ended = w->counters().decoded + w->counters().unanswered + w->counters().dropped;
            const bool quick = tools()->quickRead();
            b->click();
            if (!QTest::qWaitFor(
                    [this, ended, quick] {
                        const auto &c = w->counters();
                        return !tools()->running() && (quick || c.decoded + c.unanswered + c.dropped > ended);
                    },
                    kWaitMs))
                return false;
        }
        // The last answers (or their lapse) come in.
        QTest::qWait(1500);
        return true;
    }
};

// Every field shows the module's value, or says it was not read.
QString Wrong(const Shown &truth, const Shown &now)
{
    QStringList wrong;
    for (auto it = truth.text.cbegin(); it != truth.text.cend(); ++it) {
        const QString got = now.text.value(it.key());
        const bool missed = got.isEmpty() || got == QLatin1String("?") || got == QLatin1String("-1")
                         || !now.current.value(it.key());
        if (got != it.value() && !missed)
            wrong << QStringLiteral("%1 shows %2, the module holds %3").arg(it.key(), got, it.value());
    }
    return wrong.join(QStringLiteral("; "));
}

} // namespace

class TestLineFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    // Each way of reading against each fault; the rows are the faults.
    void readAll_data() { faults(); }
    void readAll() { neverAnotherRegistersValue(QStringLiteral("read all")); }
    void quickRead_data() { faults(); }
    void quickRead() { neverAnotherRegistersValue(QStringLiteral("quick read")); }
    void classicPresses_data() { faults(); }
    void classicPresses() { neverAnotherRegistersValue(QStringLiteral("classic presses")); }

    // A miss is visible: a silent module's fields after 读取全部 are greyed,
    // and a later successful one makes them current again.
    void missGreysThenReadMakesCurrent()
    {
        Bench b;
        QVERIFY(b.readAll());
        sim::LineFaults silent;
        silent.silent = true;
        b.sim.setFaults(silent);
        QVERIFY(b.readAll());
        const Shown missed = b.shown();
        for (auto it = missed.current.cbegin(); it != missed.current.cend(); ++it)
            QVERIFY2(!it.value(), qPrintable(it.key() + " still looks current"));
        b.sim.setFaults({});
        QVERIFY(b.readAll());
        const Shown again = b.shown();
        for (auto it = again.current.cbegin(); it != again.current.cend(); ++it)
            QVERIFY2(it.value(), qPrintable(it.key() + " stays greyed after a good read"));
    }

    // The tools' requests are counted and shown like every other exchange,
    // with their decoding lines.
    void toolsTrafficCountedAndShown()
    {
        Bench b;
        b.w->txtMonitor->setShowDecoding(true);
        QVERIFY(b.readAll());
        const auto &c = b.w->counters();
        QVERIFY2(c.sent >= 1 && c.decoded == c.sent, qPrintable(b.w->statusLine->toolTip()));
        QVERIFY(b.w->statusLine->toolTip().contains(QStringLiteral("发送 %1").arg(c.sent)));
        const QString text = b.w->txtMonitor->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("发送: ")) && text.contains(QStringLiteral("→ ")), qPrintable(text));
    }

    // The status line, the record's header and the rate list follow the rate
    // the line really runs at, whoever moved it.
    void rateFollowsTheLine()
    {
        Bench b;
        QCOMPARE(b.w->line()->rate(), 9600);
        bool moved = false;
        b.w->line()->changeRate(19200, [&](bool open) { moved = open; });
        QTRY_VERIFY(moved);
        QCOMPARE(b.w->Combt->currentData().toInt(), 19200);
        QVERIFY(b.w->statusLine->toolTip().contains(QStringLiteral("19200 8N1")));
        QCOMPARE(b.w->RecordHeaderNow().rate, 19200);
    }

private:
    static void faults()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("twiceMs");
        QTest::addColumn<int>("unaskedMs");
        QTest::addColumn<bool>("station0");
        QTest::newRow("answers 105 ms late") << 105 << 0 << 0 << false;
        // The first byte comes as the layer's wait for it runs out: now
        // taken, now cut short and asked again, the late answers of one
        // read coming in the next read's window.
        QTest::newRow("answers 110 ms late") << 110 << 0 << 0 << false;
        QTest::newRow("answers 650 ms late") << 650 << 0 << 0 << false;
        QTest::newRow("answers twice 5 ms apart") << 0 << 5 << 0 << false;
        QTest::newRow("own frames every 0.3 s, own address") << 0 << 0 << 300 << false;
        QTest::newRow("own frames every 0.3 s, station 0") << 0 << 0 << 300 << true;
    }

    static void neverAnotherRegistersValue(const QString &how)
    {
        QFETCH(int, delayMs);
        QFETCH(int, twiceMs);
        QFETCH(int, unaskedMs);
        QFETCH(bool, station0);
        Bench b;
        QVERIFY(b.w->oComm()->PortOpen());
        // What the module holds, read on a sound line first.
        QVERIFY(b.readAll());
        const Shown truth = b.shown();
        QCOMPARE(truth.text.value("fhGPRSaddr"), QStringLiteral("17"));

        sim::LineFaults faults;
        faults.replyDelay = std::chrono::milliseconds(delayMs);
        faults.answerTwice = std::chrono::milliseconds(twiceMs);
        faults.unaskedEvery = std::chrono::milliseconds(unaskedMs);
        faults.ownFramesAtStation0 = station0;
        b.sim.setFaults(faults);
        for (int round = 0; round < 2; ++round) {
            b.blankFields();
            if (how == QLatin1String("read all")) {
                QVERIFY(b.readAll());
            } else {
                b.tools()->actQuickRead->setChecked(how == QLatin1String("quick read"));
                QVERIFY(b.pressAll());
            }
            const QString wrong = Wrong(truth, b.shown());
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong + "\n" + b.w->txtMonitor->toPlainText().right(3000)));
        }
    }
};

QTEST_MAIN(TestLineFaults)
#include "tst_linefaults.moc"
