// The live trend: its interval's lower bound and the floor measured on the
// line, the pacing of its readings, misses when the line is someone else's,
// the module's input type followed, the newest value's age, the readings of
// the simulated module through the request/answer layer beside the classic
// buttons (a silent stretch is a gap and counted misses; a module sending by
// itself does not starve it), the statistics and the CSV of what was read,
// zoom and ranges, the redraw bound, and how it renders.
#include <QAbstractAxis>
#include <QCheckBox>
#include <QChart>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "ktsim/simprocess.h"
#include "pressopen.h"
#include "ktsim/simthread.h"
#include "protocol/registers.h"
#include "serial/cComm.h"
#include "serial/qtserialio.h"
#include "ui/frmMain.h"
#include "ui/frmTrend.h"
#include "ui/trendchartview.h"

using namespace kt;

namespace {

constexpr int kWaitMs = 8000;

void clearSettings()
{
    QSettings s(QStringLiteral("ktsetup"), QStringLiteral("ktsetup"));
    s.clear();
    s.sync();
}

// Readings from a list, each answered from the event loop; past its end,
// the last one again.
class ListSource : public TrendSource
{
public:
    QVector<Reading> readings;
    int next = 0;
    int requests = 0;
    Start request(const Ask &) override
    {
        ++requests;
        QTimer::singleShot(0, this, [this] {
            if (readings.isEmpty())
                return;
            emit reading(readings[std::min<int>(next++, readings.size() - 1)]);
        });
        return Start::Started;
    }
    void cancel() override {}
    bool lineTaken() const override { return false; }
    // No rate: no lower bound on the interval, so tests sample fast.
    qint32 rate() const override { return 0; }
    int sensorPosition() const override { return 0; }
};

// Readings answered when the test says, on a clock the test moves.
class ManualSource : public TrendSource
{
public:
    QVector<Ask> asked;
    Start next = Start::Started;
    qint32 lineRate = 0;
    bool out = false;
    Start request(const Ask &ask) override
    {
        if (next != Start::Started)
            return next;
        asked << ask;
        out = true;
        return Start::Started;
    }
    void answer(const Reading &r)
    {
        QVERIFY(out);
        out = false;
        emit reading(r);
    }
    void cancel() override
    {
        if (!out)
            return;
        out = false;
        Reading r;
        r.cancelled = true;
        emit reading(r);
    }
    bool lineTaken() const override { return out; }
    qint32 rate() const override { return lineRate; }
    int sensorPosition() const override { return 0; }
};

TrendSource::Reading Live(qint16 raw, qint64 lineUs = 20000)
{
    TrendSource::Reading r;
    r.live = raw;
    r.lineUs = lineUs;
    return r;
}

struct SimRig {
    sim::SimThread sim;
    std::unique_ptr<frmMain> w;
    explicit SimRig(sim::Module module) : sim(std::move(module)) {}
    bool start()
    {
        if (!sim.start())
            return false;
        frmMain::Deps deps;
        deps.io = std::make_shared<QtSerialIo>(PortMap::fromSpec("1=" + sim.path()));
        deps.message = [](const MessageBoxRequest &) {};
        w = std::make_unique<frmMain>(deps);
        w->ComboPort->setCurrentIndex(0);
        w->Combt->setCurrentText(QStringLiteral("9600"));
        kt::test::PressOpen(*w);
        return w->oComm()->PortOpen();
    }
};

QStringList csvRows(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.readAll();
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.mid(3);
    QStringList rows = QString::fromUtf8(data).split('\n');
    if (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

} // namespace

class TestTrend : public QObject
{
    Q_OBJECT
private slots:
    void init() { clearSettings(); }

    void minimumInterval_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("temperature");
        QTest::addColumn<int>("ms");
        // The bytes alone: an 8-byte request and a 7-byte answer, 15.6 ms
        // at 9600; the module's turnaround is measured, not assumed.
        QTest::newRow("9600") << 9600 << false << 16;
        QTest::newRow("9600 with the temperature") << 9600 << true << 32;
        QTest::newRow("115200") << 115200 << false << 2;
        QTest::newRow("300") << 300 << false << 501;
        QTest::newRow("closed") << 0 << false << 0;
    }
    void minimumInterval()
    {
        QFETCH(int, rate);
        QFETCH(bool, temperature);
        QFETCH(int, ms);
        QCOMPARE(frmTrend::MinimumIntervalMs(rate, temperature), ms);
    }

    // Against the simulated module on a pty, through the window: values,
    // a silent stretch, other values; the classic buttons of the same two
    // registers rest meanwhile, the others still work.
    void readsTheModuleWithAGap()
    {
        sim::Module module;
        module.setLiveValue(253);
        module.setTemperature(251);
        module.setStation(7);
        SimRig rig(module);
        QVERIFY(rig.start());
        frmMain &w = *rig.w;
        w.sensor->setCurrentIndex(0);
        w.CH1->setText("untouched");
        frmTrend *t = w.TrendWindow();
        t->chkTemperature->setChecked(true);
        QCOMPARE(t->spinInterval->minimum(), 32);
        QCOMPARE(t->labMinInterval->text(), QStringLiteral("最小 32 ms (9600)"));
        QCOMPARE(t->spinInterval->value(), 1000);
        t->spinInterval->setValue(250);
        QVERIFY(w.Command8->isEnabled());
        w.actTrend->trigger();
        QVERIFY(t->isVisible());
        QVERIFY(t->isRunning());
        QVERIFY(!w.Command8->isEnabled());
        QVERIFY(!w.Command13->isEnabled());

        auto valuesOf = [&](float v) {
            int n = 0;
            for (qsizetype i = 0; i < t->store().size(); ++i)
                if (t->store().at(i).kind == TrendSample::Kind::Value && t->store().at(i).value == v)
                    ++n;
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(valuesOf(25.3f) >= 4, kWaitMs);
        // A classic read of another register goes between the trend's.
        w.fhGPRSaddr->clear();
        w.Command20->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.fhGPRSaddr->text(), QStringLiteral("7"), kWaitMs);

        sim::LineFaults silent;
        silent.silent = true;
        rig.sim.setFaults(silent);
        QTRY_VERIFY_WITH_TIMEOUT(t->store().misses() >= 3, kWaitMs);
        rig.sim.setFaults({});
        rig.sim.setRegister(0x0000, 260);
        QTRY_VERIFY_WITH_TIMEOUT(valuesOf(26.0f) >= 4, kWaitMs);
        t->close();
        QVERIFY(!t->isRunning());
        QVERIFY(w.Command8->isEnabled());
        QVERIFY(w.Command13->isEnabled());
        // The trend's answers never went to the classic fields.
        QCOMPARE(w.CH1->text(), QStringLiteral("untouched"));

        const TrendStore &s = t->store();
        const int low = valuesOf(25.3f), high = valuesOf(26.0f);
        const TrendStats st = s.stats(TrendStore::Series::Value, s.firstTime(), s.lastTime());
        QCOMPARE(st.count, qsizetype(low + high));
        QCOMPARE(st.misses, s.misses());
        QVERIFY(st.misses >= 3);
        QCOMPARE(float(st.min), 25.3f);
        QCOMPARE(float(st.max), 26.0f);
        QCOMPARE(st.last, 26.0);
        const double mean = (double(25.3f) * low + 26.0 * high) / (low + high);
        QVERIFY(std::abs(st.mean - mean) < 1e-6);
        const double var = (low * std::pow(double(25.3f) - mean, 2) + high * std::pow(26.0 - mean, 2)) / (low + high);
        QVERIFY(std::abs(st.stddev - std::sqrt(var)) < 1e-6);
        QCOMPARE(float(s.stats(TrendStore::Series::Temperature, s.firstTime(), s.lastTime()).mean), 25.1f);
        // The silent stretch is the one gap in the line.
        QCOMPARE(s.segments(TrendStore::Series::Value, s.firstTime(), s.lastTime(), 1000).size(), 2);

        // Every sample in the CSV, in order: values, misses, values.
        QTemporaryDir dir;
        const QString path = dir.filePath("trend.csv");
        QVERIFY(t->exportCsv(path));
        const QStringList rows = csvRows(path);
        QCOMPARE(rows.first(), QStringLiteral("时间,实时数据(℃),设备温度(℃),状态"));
        QCOMPARE(rows.size(), int(s.size()) + 1);
        QString pattern;
        for (int i = 1; i < rows.size(); ++i) {
            const QStringList c = rows[i].split(',');
            QCOMPARE(c.size(), 4);
            QVERIFY(QDateTime::fromString(c[0], "yyyy-MM-dd HH:mm:ss.zzz").isValid());
            const QChar k = c[1] == "25.3" ? 'a' : c[1] == "26" ? 'b' : c[3] == "无应答" ? '-' : '?';
            // The line may fall silent between a reading's two requests.
            if (k != '-' && !(c[2].isEmpty() && i + 1 < rows.size() && rows[i + 1].endsWith("无应答")))
                QCOMPARE(c[2], QStringLiteral("25.1"));
            if (pattern.isEmpty() || pattern.back() != k)
                pattern += k;
        }
        QCOMPARE(pattern, QStringLiteral("a-b"));
    }

    // The pacer's rules on their own: when a reading is due, when one put
    // off by a busy line is lost, and the floor as the median of the last
    // readings' time on the line.
    void pacerRules_data()
    {
        QTest::addColumn<qint64>("intervalUs");
        QTest::addColumn<qint64>("busyForUs");    // from when the reading was due
        QTest::addColumn<int>("lost");
        QTest::newRow("a short interval, a classic request's 300 ms: late, not lost") << qint64(20000) << qint64(300000) << 0;
        QTest::newRow("a short interval, busy 2.5 s: a miss a second") << qint64(20000) << qint64(2500000) << 2;
        QTest::newRow("a long interval, busy 2.5 s: lost after the interval") << qint64(2000000) << qint64(2500000) << 1;
        QTest::newRow("a long interval, busy 1.5 s: late") << qint64(2000000) << qint64(1500000) << 0;
    }
    void pacerRules()
    {
        QFETCH(qint64, intervalUs);
        QFETCH(qint64, busyForUs);
        QFETCH(int, lost);
        TrendPacer p;
        QCOMPARE(p.delayUs(0, intervalUs), qint64(0));   // nothing read yet: at once
        p.started(0);
        p.completed(17000);
        QCOMPARE(p.delayUs(17000, intervalUs), std::max<qint64>(0, intervalUs - 17000));
        const qint64 due = intervalUs;
        int n = 0;
        for (qint64 t = due; t <= due + busyForUs; t += 20000)   // asked again every 20 ms
            n += p.lostWhileBusy(t, intervalUs) ? 1 : 0;
        QCOMPARE(n, lost);
        QCOMPARE(p.delayUs(due + busyForUs, intervalUs), qint64(0));   // still due
        p.started(due + busyForUs);
        QCOMPARE(p.delayUs(due + busyForUs, intervalUs), intervalUs);

        QCOMPARE(p.floorUs(), std::optional<qint64>(17000));
        for (qint64 us : {18000, 90000, 17500, 0})   // 0: unanswered, not counted
            p.completed(us);
        QCOMPARE(p.floorUs(), std::optional<qint64>(18000));
        for (int i = 0; i < TrendPacer::kFloorReadings; ++i)
            p.completed(26000);
        QCOMPARE(p.floorUs(), std::optional<qint64>(26000));   // the old ones forgotten
        p.forgetLine();
        QVERIFY(!p.floorUs());
    }

    // The next reading starts when the previous answer is complete, or once
    // the interval since its start has passed if that is later.
    void pacing_data()
    {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("answerAfterMs");
        QTest::addColumn<int>("nextInMs");   // 0: at once
        QTest::newRow("an answer slower than the interval: the next at once") << 20 << 50 << 0;
        QTest::newRow("an answer just at the interval: the next at once") << 50 << 50 << 0;
        QTest::newRow("an answer quicker than the interval: the rest of it") << 200 << 50 << 150;
        QTest::newRow("a long interval") << 60000 << 26 << 59974;
    }
    void pacing()
    {
        QFETCH(int, intervalMs);
        QFETCH(int, answerAfterMs);
        QFETCH(int, nextInMs);
        ManualSource source;
        qint64 nowUs = 1000000;
        frmTrend t(&source);
        t.setSteadyClock([&] { return nowUs; });
        t.spinInterval->setValue(intervalMs);
        t.start();
        QCOMPARE(source.asked.size(), 1);
        nowUs += qint64(answerAfterMs) * 1000;
        source.answer(Live(253));
        QCOMPARE(t.nextReadingInMs(), nextInMs);
        QCOMPARE(source.asked.size(), nextInMs == 0 ? 2 : 1);
        QCOMPARE(t.store().size(), qsizetype(1));
        // Never two readings at once, however short the interval.
        t.spinInterval->setValue(1);
        QCOMPARE(source.asked.size(), nextInMs == 0 ? 2 : 2);
        QVERIFY(source.out);
    }

    // The shortest interval shown is what a reading takes on the line (the
    // median of the last ones), not what a silent module is waited for.
    void floorMeasuredOnTheLine()
    {
        ManualSource source;
        source.lineRate = 9600;
        qint64 nowUs = 0;
        frmTrend t(&source);
        t.setSteadyClock([&] { return nowUs; });
        t.spinInterval->setValue(16);
        t.start();
        QCOMPARE(t.spinInterval->minimum(), 16);
        QCOMPARE(t.labMinInterval->text(), QStringLiteral("最小 16 ms (9600)"));
        for (qint64 us : {26100, 90000, 27000, 25800, 26400}) {
            nowUs += us;
            source.answer(Live(253, us));
        }
        QCOMPARE(t.shownMinimumMs(), 27);
        QCOMPARE(t.labMinInterval->text(), QStringLiteral("最小 27 ms (9600)"));
        // A reading without an answer teaches nothing of the line.
        nowUs += 119000;
        source.answer(TrendSource::Reading{});
        QCOMPARE(t.shownMinimumMs(), 27);
        QCOMPARE(t.spinInterval->minimum(), 16);
        // With the temperature the reading is another: measured afresh.
        t.chkTemperature->setChecked(true);
        QCOMPARE(t.labMinInterval->text(), QStringLiteral("最小 32 ms (9600)"));
    }

    // A reading that cannot have the line for a second is a counted miss,
    // and so is one the window takes the line from; a pause is neither.
    void readingsNotTakenAreMisses()
    {
        ManualSource source;
        source.next = TrendSource::Start::Busy;
        qint64 nowUs = 0;
        frmTrend t(&source);
        t.setSteadyClock([&] { return nowUs; });
        t.spinInterval->setValue(100);
        t.start();
        nowUs = 900000;
        QTest::qWait(60);   // a few retries, none a second late
        QCOMPARE(t.store().misses(), qsizetype(0));
        nowUs = 1000000;
        QTRY_COMPARE(t.store().misses(), qsizetype(1));
        QCOMPARE(t.labStatus->text(), QStringLiteral("线路忙: 读数未能按时读取"));
        nowUs = 1500000;
        QTest::qWait(60);
        QCOMPARE(t.store().misses(), qsizetype(1));
        nowUs = 2000000;
        QTRY_COMPARE(t.store().misses(), qsizetype(2));

        source.next = TrendSource::Start::Started;
        QTRY_VERIFY(source.out);
        // Answered again: the fault is no longer shown.
        source.answer(Live(253));
        QVERIFY(t.labStatus->text().isEmpty());
        QTRY_VERIFY(source.out);
        source.cancel();   // the window needs the line for a command
        QCOMPARE(t.store().misses(), qsizetype(3));
        QCOMPARE(t.labStatus->text(), QStringLiteral("线路忙: 读数让给了其他命令"));
        QTRY_VERIFY(source.out);
        t.pause();
        QVERIFY(!source.out);
        QCOMPARE(t.store().misses(), qsizetype(3));
        t.redrawNow();
        QVERIFY2(t.labStats->text().contains("无应答 3"), qPrintable(t.labStats->text()));
    }

    // A reading that failed shows what the layer said of it, once, and a
    // missing live value whatever became of the request.
    void failureShownAsSaid_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no answer, as the layer says it") << QStringLiteral("无应答 (2 次尝试)") << QStringLiteral("无应答 (2 次尝试)");
        QTest::newRow("a refusal is no silence") << QStringLiteral("异常: 非法数据地址") << QStringLiteral("异常: 非法数据地址");
        QTest::newRow("nothing said") << QString() << QStringLiteral("无应答");
    }
    void failureShownAsSaid()
    {
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        ManualSource source;
        frmTrend t(&source);
        t.spinInterval->setValue(100);
        t.start();
        QTRY_VERIFY(source.out);
        TrendSource::Reading r;
        r.failure = failure;
        source.answer(r);
        QCOMPARE(t.labStatus->text(), shown);
        QCOMPARE(t.store().misses(), qsizetype(1));
    }

    // With no port open the trend waits, and goes on once one is open.
    void resumesOnceAPortIsOpen()
    {
        ManualSource source;
        source.next = TrendSource::Start::Closed;
        frmTrend t(&source);
        t.spinInterval->setValue(50);
        t.start();
        QCOMPARE(t.labStatus->text(), QStringLiteral("串口未打开"));
        QVERIFY(t.isRunning());
        source.next = TrendSource::Start::Started;
        QTRY_COMPARE(source.asked.size(), 1);
        source.answer(Live(253));
        QVERIFY(t.labStatus->text().isEmpty());
        QCOMPARE(t.store().size(), qsizetype(1));
        QCOMPARE(t.store().misses(), qsizetype(0));
    }

    // The module's input type is read at the start, every ten seconds and
    // when the window's changes; the values follow its scale and unit, the
    // axis names it, and the line breaks where it changed.
    void followsTheInputType()
    {
        ManualSource source;
        qint64 nowUs = 0;
        frmTrend t(&source);
        t.setSteadyClock([&] { return nowUs; });
        t.spinInterval->setValue(1000);
        t.start();
        QCOMPARE(source.asked.size(), 1);
        QVERIFY(source.asked.last().inputType);
        TrendSource::Reading r = Live(253);
        r.inputType = 0;
        nowUs += 1000000;   // each answer at the interval: the next at once
        source.answer(r);
        QCOMPARE(t.inputType(), 0);
        QVERIFY(t.inputTypeRead());
        QCOMPARE(t.store().at(0).value, 25.3f);
        QCOMPARE(source.asked.size(), 2);
        QVERIFY(!source.asked.last().inputType);

        // The window's type changed: the next reading reads the module's.
        t.recheckInputType();
        nowUs += 1000000;
        source.answer(Live(254));
        QCOMPARE(t.store().at(1).value, 25.4f);
        QCOMPARE(source.asked.size(), 3);
        QVERIFY(source.asked.last().inputType);
        r = Live(1234);
        r.inputType = 8;   // -150..150 mV, hundredths
        nowUs += 1000000;
        source.answer(r);
        QCOMPARE(t.inputType(), 8);
        QCOMPARE(t.store().at(2).kind, TrendSample::Kind::Break);
        QCOMPARE(t.store().at(3).value, 12.34f);
        QVERIFY2(t.labStatus->text().startsWith("输入类型为 -150MV~+150MV: 单位 mV"), qPrintable(t.labStatus->text()));
        t.redrawNow();
        QVERIFY2(t.labStats->text().startsWith("实时数据 mV:"), qPrintable(t.labStats->text()));
        QStringList titles;
        for (QAbstractAxis *a : t.chartTrend->chart()->axes())
            titles << a->titleText();
        QVERIFY2(titles.contains("实时数据 (-150MV~+150MV, mV)"), qPrintable(titles.join('|')));

        // Ten seconds on, it is read again by itself.
        QCOMPARE(source.asked.size(), 4);
        QVERIFY(!source.asked.last().inputType);
        nowUs += qint64(frmTrend::kInputTypeEveryMs) * 1000;
        source.answer(Live(1200));
        QCOMPARE(source.asked.size(), 5);
        QVERIFY(source.asked.last().inputType);
        // Not answered: asked again in ten seconds, not at every reading;
        // a reading without the live value did not get to ask it.
        nowUs += 1000000;
        source.answer(Live(1200));
        QCOMPARE(source.asked.size(), 6);
        QVERIFY(!source.asked.last().inputType);
        nowUs += 1000000;
        source.answer(TrendSource::Reading{});
        QCOMPARE(source.asked.size(), 7);
        QVERIFY(!source.asked.last().inputType);
        nowUs += qint64(frmTrend::kInputTypeEveryMs) * 1000;
        source.answer(TrendSource::Reading{});
        QCOMPARE(source.asked.size(), 8);
        QVERIFY(source.asked.last().inputType);
        nowUs += 1000000;
        source.answer(TrendSource::Reading{});   // the line silent: not asked
        QCOMPARE(source.asked.size(), 9);
        QVERIFY(source.asked.last().inputType);
        // The same type again: no break, nothing said.
        r = Live(1210);
        r.inputType = 8;
        const qsizetype before = t.store().size();
        nowUs += 1000000;
        source.answer(r);
        QCOMPARE(t.store().size(), before + 1);
        QCOMPARE(t.store().at(before).value, 12.1f);
        QVERIFY2(!t.labStatus->text().startsWith("输入类型"), qPrintable(t.labStatus->text()));
    }

    // The newest value says how old it is once readings stop coming.
    void newestValueShowsItsAge()
    {
        ManualSource source;
        qint64 wall = QDateTime(QDate(2026, 12, 31), QTime(14, 0)).toMSecsSinceEpoch();
        frmTrend t(&source);
        t.setWallClock([&] { return wall; });
        t.spinInterval->setValue(1000);
        t.start();
        source.answer(Live(253));
        t.redrawNow();
        QVERIFY2(t.labStats->text().contains("最新 25.30   "), qPrintable(t.labStats->text()));
        // The next reading never comes back.
        wall += 35000;
        t.redrawNow();
        QVERIFY2(t.labStats->text().contains("最新 25.30 (35 s 前)"), qPrintable(t.labStats->text()));
        wall += 7200000;
        t.setRange(frmTrend::Range::All);
        QVERIFY2(t.labStats->text().contains("最新 25.30 (2 h 前)"), qPrintable(t.labStats->text()));
    }

    // The real window and the simulated module: the input type written
    // with the classic 设置 while the trend runs, and then changed behind
    // the window's back (found within ten seconds, on a clock moved on):
    // the values follow the module's scale and the axis its name and unit.
    void windowFollowsTheModulesInputType()
    {
        sim::Module module;
        module.setLiveValue(253);
        module.setInputType(0);
        SimRig rig(module);
        QVERIFY(rig.start());
        frmMain &w = *rig.w;
        w.sensor->setCurrentIndex(0);
        frmTrend *t = w.TrendWindow();
        QElapsedTimer real;
        real.start();
        qint64 skippedUs = 0;
        t->setSteadyClock([&] { return real.nsecsElapsed() / 1000 + skippedUs; });
        t->spinInterval->setValue(50);
        w.actTrend->trigger();
        auto newest = [&] {
            for (qsizetype i = t->store().size() - 1; i >= 0; --i)
                if (t->store().at(i).kind == TrendSample::Kind::Value)
                    return t->store().at(i).value;
            return -1.0f;
        };
        auto axisTitles = [&] {
            QStringList out;
            for (QAbstractAxis *a : t->chartTrend->chart()->axes())
                out << a->titleText();
            return out.join('|');
        };
        QTRY_COMPARE_WITH_TIMEOUT(newest(), 25.3f, kWaitMs);
        QVERIFY2(axisTitles().contains("实时数据 (K, ℃)"), qPrintable(axisTitles()));

        // Another type chosen and written in the window.
        w.sensor->setCurrentIndex(10);   // -20..20 mA
        w.Command12->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.sim.registerValue(reg::kInput).value_or(0), quint16(10), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(t->inputType(), 10, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(newest(), 0.253f, kWaitMs);
        QVERIFY2(axisTitles().contains("实时数据 (-20~+20MA, mA)"), qPrintable(axisTitles()));

        // Changed on the module itself: read again within ten seconds.
        rig.sim.setRegister(reg::kInput, 8);   // -150..150 mV
        skippedUs += qint64(frmTrend::kInputTypeEveryMs) * 1000;
        QTRY_COMPARE_WITH_TIMEOUT(t->inputType(), 8, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(newest(), 2.53f, kWaitMs);
        QVERIFY2(axisTitles().contains("实时数据 (-150MV~+150MV, mV)"), qPrintable(axisTitles()));
        QVERIFY(t->labStatus->text().startsWith("输入类型为 -150MV~+150MV: 单位 mV"));
        t->close();
        // Never a value of one scale drawn on in the other: two breaks.
        int breaks = 0;
        for (qsizetype i = 0; i < t->store().size(); ++i)
            breaks += t->store().at(i).kind == TrendSample::Kind::Break ? 1 : 0;
        QCOMPARE(breaks, 2);
    }

    // The real window against the ktsim program sending the live value by
    // itself about every 0.3 s: the trend at its shortest interval keeps
    // reading, never takes the module's own frame for the temperature, and
    // every reading is a sample or a counted miss.
    void notStarvedByAModuleSendingByItself_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::newRow("own frames with the module's address") << QStringList{"--unasked-every", "300"};
        QTest::newRow("own frames at station 0") << QStringList{"--unasked-every", "300", "--unasked-station0"};
    }
    void notStarvedByAModuleSendingByItself()
    {
        QFETCH(QStringList, faults);
        sim::SimProcess sim;
        QVERIFY2(sim.start(QStringList{"--quiet", "--address", "7", "--live", "253", "--temperature", "251"} + faults),
                 qPrintable(sim.errorString()));
        frmMain::Deps deps;
        deps.io = std::make_shared<QtSerialIo>(PortMap::fromSpec("1=" + sim.path()));
        deps.message = [](const MessageBoxRequest &) {};
        frmMain w(deps);
        w.ComboPort->setCurrentIndex(0);
        w.Combt->setCurrentText(QStringLiteral("9600"));
        kt::test::PressOpen(w);
        QVERIFY(w.oComm()->PortOpen());
        frmTrend *t = w.TrendWindow();
        t->chkTemperature->setChecked(true);
        t->spinInterval->setValue(t->spinInterval->minimum());
        w.actTrend->trigger();
        QVERIFY(t->isRunning());
        QElapsedTimer running;
        running.start();
        // A bound for a loaded machine, not a speed: 40 readings take about
        // 8 s here when the machine is busy with other builds (starved, it
        // took 60 s for three).
        QTRY_VERIFY_WITH_TIMEOUT(t->store().size() >= 40, 4 * kWaitMs);
        const qint64 ms = running.elapsed();
        t->close();
        QVERIFY(!t->isRunning());
        const TrendStore &s = t->store();
        qsizetype values = 0;
        for (qsizetype i = 0; i < s.size(); ++i) {
            const TrendSample x = s.at(i);
            if (x.kind != TrendSample::Kind::Value)
                continue;
            ++values;
            QCOMPARE(x.value, 25.3f);
            if (!std::isnan(x.temperature))
                QCOMPARE(x.temperature, 25.1f);
        }
        qInfo("%lld samples (%lld misses) in %lld ms", qlonglong(s.size()), qlonglong(s.misses()), qlonglong(ms));
        QVERIFY(values >= 30);
        QVERIFY2(t->labStats->text().contains(QStringLiteral("无应答 %1").arg(s.misses())),
                 qPrintable(t->labStats->text() + QStringLiteral(" / misses %1").arg(s.misses())));
        QVERIFY(sim.stop());
    }

    void exportRefusedWithTheReason()
    {
        ListSource source;
        frmTrend t(&source);
        QString said;
        t.setMessageSink([&](const QString &m) { said = m; });
        QVERIFY(!t.exportCsv(QDir::tempPath() + "/no/such/folder/trend.csv"));
        QVERIFY2(said.contains("文件夹不存在"), qPrintable(said));
    }

    // The wheel zooms the time axis around the pointer; the choices show
    // the last minute, ten minutes, hour, or everything.
    void zoomAndRanges()
    {
        ListSource source;
        qint64 now = QDateTime(QDate(2026, 12, 31), QTime(14, 0)).toMSecsSinceEpoch();
        frmTrend t(&source);
        t.setWallClock([&] { return now; });
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        t.pause();
        TrendStore &store = t.store();
        for (int i = 0; i < 7200; ++i)
            store.addValue(now - 7200000 + qint64(i) * 1000, float(i % 100));
        t.setRange(frmTrend::Range::LastMinute);
        QCOMPARE(t.viewTo() - t.viewFrom(), qint64(60000));
        t.setRange(frmTrend::Range::LastHour);
        QCOMPARE(t.viewTo() - t.viewFrom(), qint64(3600000));
        t.setRange(frmTrend::Range::All);
        QCOMPARE(t.viewFrom(), store.firstTime());
        QCOMPARE(t.viewTo(), store.lastTime());
        t.setRange(frmTrend::Range::Last10Minutes);
        QCOMPARE(t.cboRange->currentText(), QStringLiteral("最近 10 分钟"));
        const qint64 span = t.viewTo() - t.viewFrom();
        const QPoint centre = t.chartTrend->mapFromScene(t.chartTrend->chart()->plotArea().center());
        QWheelEvent wheel(centre, t.chartTrend->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(t.chartTrend->viewport(), &wheel);
        QCOMPARE(t.range(), frmTrend::Range::Custom);
        QCOMPARE(t.cboRange->currentText(), QStringLiteral("自定义"));
        QVERIFY(std::abs(double(t.viewTo() - t.viewFrom()) - 0.8 * span) < 2);
        // Statistics follow what is in view.
        const TrendStats st = t.valueStats();
        QVERIFY(st.count > 0 && st.count < 600);
    }

    // However fast the samples come, the chart is redrawn at most four
    // times a second.
    void redrawsAreBounded()
    {
        ListSource source;
        TrendSource::Reading r;
        r.live = 253;
        source.readings = {r};
        frmTrend t(&source);
        t.show();
        t.spinInterval->setMinimum(1);
        t.spinInterval->setValue(1);
        const int before = t.redraws();
        QTest::qWait(2000);
        const int redraws = t.redraws() - before;
        QVERIFY2(t.store().size() > 4 * redraws, qPrintable(QString::number(t.store().size())));
        QVERIFY2(redraws <= 2000 / frmTrend::kRedrawMs + 2, qPrintable(QString::number(redraws)));
    }

    // Rendered offscreen at its default size with data: the axes' labels
    // and titles are drawn, and every text lies wholly inside the chart.
    void rendersUnclipped()
    {
        ListSource source;
        for (int i = 0; i < 120; ++i) {
            TrendSource::Reading r;
            if (i % 30 != 29)
                r.live = static_cast<qint16>(250 + i % 7);
            r.temperature = 251;
            source.readings << r;
        }
        source.readings.last().live = 250;   // repeated once the list is done
        frmTrend t(&source);
        t.chkTemperature->setChecked(true);
        t.spinInterval->setMinimum(1);
        t.spinInterval->setValue(5);
        t.show();
        QVERIFY(QTest::qWaitForWindowExposed(&t));
        QTRY_VERIFY_WITH_TIMEOUT(t.store().size() >= 120, kWaitMs);
        t.pause();
        t.setRange(frmTrend::Range::All);
        QCOMPARE(t.size(), QSize(820, 540));
        const QImage shot = t.grab().toImage();
        QVERIFY(!shot.isNull());
        if (qEnvironmentVariableIsSet("KT_TREND_SHOT"))
            shot.save(qEnvironmentVariable("KT_TREND_SHOT"));

        const QRect view = t.chartTrend->rect();
        QStringList texts;
        int drawn = 0;
        for (QGraphicsItem *item : t.chartTrend->scene()->items()) {
            if (!item->isVisible())
                continue;
            QString text;
            if (auto *ti = dynamic_cast<QGraphicsTextItem *>(item))
                text = ti->toPlainText();
            else if (auto *si = dynamic_cast<QGraphicsSimpleTextItem *>(item))
                text = si->text();
            else
                continue;
            if (text.trimmed().isEmpty())
                continue;
            texts << text;
            const QRect box = t.chartTrend->mapFromScene(item->sceneBoundingRect()).boundingRect();
            QVERIFY2(view.contains(box), qPrintable(QStringLiteral("'%1' at %2,%3 %4x%5 outside the chart")
                                                        .arg(text).arg(box.x()).arg(box.y())
                                                        .arg(box.width()).arg(box.height())));
            // Something is painted inside the text's box.
            const QRect inShot = box.translated(t.chartTrend->mapTo(&t, QPoint(0, 0)));
            const QRgb bg = shot.pixel(inShot.topLeft());
            bool ink = false;
            for (int y = inShot.top(); y <= inShot.bottom() && !ink; ++y)
                for (int x = inShot.left(); x <= inShot.right() && !ink; ++x)
                    ink = shot.pixel(x, y) != bg;
            drawn += ink ? 1 : 0;
        }
        QVERIFY2(texts.contains("时间"), qPrintable(texts.join('|')));
        QVERIFY(texts.contains("实时数据 (℃)"));
        QVERIFY(texts.contains("设备温度 (℃)"));
        int times = 0;
        for (const QString &s : texts)
            times += QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(s).hasMatch() ? 1 : 0;
        QVERIFY2(times >= 3, qPrintable(texts.join('|')));
        QCOMPARE(drawn, texts.size());
        // The statistics lines fit their labels.
        for (QLabel *l : {t.labStats, t.labTempStats}) {
            QVERIFY(l->isVisible());
            QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->contentsRect().width(),
                     qPrintable(l->text()));
        }
        QVERIFY(t.labStats->text().contains("无应答 3"));
    }
};

QTEST_MAIN(TestTrend)
#include "tst_trend.moc"
