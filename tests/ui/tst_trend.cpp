// The live trend: its interval's lower bound, the readings of the simulated
// module through the request/answer layer beside the classic buttons (a
// silent stretch is a gap and counted misses), the statistics and the CSV of
// what was read, zoom and ranges, the redraw bound, and how it renders.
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

#include "ktsim/simthread.h"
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
    Start request(bool) override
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
        w->cmdOpenPort->click();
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
        // 8-byte request, 100 ms turnaround allowance, 7-byte answer and
        // 3.5 characters: 119 ms at 9600.
        QTest::newRow("9600") << 9600 << false << 120;
        QTest::newRow("9600 with the temperature") << 9600 << true << 240;
        QTest::newRow("115200") << 115200 << false << 110;
        QTest::newRow("300") << 300 << false << 720;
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
        QCOMPARE(t->spinInterval->minimum(), 240);
        QCOMPARE(t->labMinInterval->text(), QStringLiteral("最小 240 ms (9600)"));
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
