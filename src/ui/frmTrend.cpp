#include "ui/frmTrend.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "codec/modbus.h"
#include "protocol/fields.h"
#include "log/recordfile.h"
#include "log/savefile.h"
#include "protocol/registers.h"
#include "protocol/replies.h"
#include "ui/trendchartview.h"

namespace kt {

namespace {

// More line pieces than this (a line that misses every other answer) are
// drawn as one: hundreds of series would cost more than the gaps tell.
constexpr int kMaxSegments = 200;
// While the line is busy with a classic request, ask again this often.
constexpr int kRetryMs = 20;
// While no port is open, look again at least this often.
constexpr int kClosedRetryMs = 500;

qint64 spanOf(frmTrend::Range r)
{
    switch (r) {
    case frmTrend::Range::LastMinute: return 60 * 1000;
    case frmTrend::Range::Last10Minutes: return 10 * 60 * 1000;
    case frmTrend::Range::LastHour: return 60 * 60 * 1000;
    default: return 0;
    }
}

QString num(double v, int decimals = 2)
{
    return std::isnan(v) ? QStringLiteral("-") : QString::number(v, 'f', decimals);
}

} // namespace

frmTrend::frmTrend(TrendSource *source, QWidget *parent)
    : QWidget(parent, Qt::Window), m_source(source),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }),
      m_steady([] {
          static QElapsedTimer clock = [] {
              QElapsedTimer t;
              t.start();
              return t;
          }();
          return clock.nsecsElapsed() / 1000;
      })
{
    setObjectName(QStringLiteral("frmTrend"));
    setAttribute(Qt::WA_QuitOnClose, false);

    m_chart = new QChart;
    m_chart->legend()->setVisible(true);
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_axisTime = new QDateTimeAxis;
    m_axisTime->setFormat(QStringLiteral("HH:mm:ss"));
    m_axisTime->setTickCount(7);
    m_axisValue = new QValueAxis;
    m_axisTemp = new QValueAxis;
    m_axisTemp->setVisible(false);
    m_chart->addAxis(m_axisTime, Qt::AlignBottom);
    m_chart->addAxis(m_axisValue, Qt::AlignLeft);
    m_chart->addAxis(m_axisTemp, Qt::AlignRight);

    chartTrend = new TrendChartView(m_chart, this);
    chartTrend->setObjectName(QStringLiteral("chartTrend"));
    chartTrend->setRenderHint(QPainter::Antialiasing);
    connect(chartTrend, &TrendChartView::timeZoom, this, [this](qreal x, double factor) {
        zoomTime(static_cast<qint64>(x), factor);
    });

    chkTemperature = new QCheckBox(this);
    chkTemperature->setObjectName(QStringLiteral("chkTemperature"));
    spinInterval = new QSpinBox(this);
    spinInterval->setObjectName(QStringLiteral("spinInterval"));
    spinInterval->setSuffix(QStringLiteral(" ms"));
    spinInterval->setRange(1, 3600 * 1000);
    spinInterval->setSingleStep(100);
    spinInterval->setValue(kDefaultIntervalMs);
    labMinInterval = new QLabel(this);
    labMinInterval->setObjectName(QStringLiteral("labMinInterval"));
    cboRange = new QComboBox(this);
    cboRange->setObjectName(QStringLiteral("cboRange"));
    // Entries named in RetranslateUi, in the order of Range.
    cboRange->addItems(QStringList(5, QString()));
    cmdRun = new QPushButton(this);
    cmdRun->setObjectName(QStringLiteral("cmdRun"));
    cmdClear = new QPushButton(this);
    cmdClear->setObjectName(QStringLiteral("cmdClear"));
    cmdExport = new QPushButton(this);
    cmdExport->setObjectName(QStringLiteral("cmdExport"));
    labStats = new QLabel(this);
    labStats->setObjectName(QStringLiteral("labStats"));
    labStats->setTextInteractionFlags(Qt::TextSelectableByMouse);
    labTempStats = new QLabel(this);
    labTempStats->setObjectName(QStringLiteral("labTempStats"));
    labTempStats->setTextInteractionFlags(Qt::TextSelectableByMouse);
    labStatus = new QLabel(this);
    labStatus->setObjectName(QStringLiteral("labStatus"));

    auto *controls = new QHBoxLayout;
    labInterval = new QLabel(this);
    controls->addWidget(labInterval);
    controls->addWidget(spinInterval);
    controls->addWidget(labMinInterval);
    controls->addSpacing(8);
    controls->addWidget(chkTemperature);
    controls->addSpacing(8);
    labRange = new QLabel(this);
    controls->addWidget(labRange);
    controls->addWidget(cboRange);
    controls->addStretch(1);
    controls->addWidget(cmdRun);
    controls->addWidget(cmdClear);
    controls->addWidget(cmdExport);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(chartTrend, 1);
    layout->addWidget(labStats);
    layout->addWidget(labTempStats);
    layout->addWidget(labStatus);
    resize(820, 540);
    RetranslateUi();

    m_nextTimer = new QTimer(this);
    m_nextTimer->setSingleShot(true);
    m_nextTimer->setTimerType(Qt::PreciseTimer);
    connect(m_nextTimer, &QTimer::timeout, this, &frmTrend::tryRequest);
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(kRetryMs);
    connect(m_retryTimer, &QTimer::timeout, this, &frmTrend::tryRequest);
    m_redrawTimer = new QTimer(this);
    m_redrawTimer->setInterval(kRedrawMs);
    connect(m_redrawTimer, &QTimer::timeout, this, [this] {
        if (m_dirty)
            redrawNow();
        else if (m_running)
            updateStats();   // the newest value's age goes on, samples or not
    });
    m_redrawTimer->start();

    // A reading waiting for its turn is planned again by the new interval.
    connect(spinInterval, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
        if (m_nextTimer->isActive()) {
            m_nextTimer->stop();
            planNext();
        }
    });
    connect(chkTemperature, &QCheckBox::toggled, this, [this](bool on) {
        m_axisTemp->setVisible(on);
        labTempStats->setVisible(on);
        updateMinimum();
        markDirty();
    });
    connect(cboRange, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { setRange(static_cast<Range>(i)); });
    connect(cmdRun, &QPushButton::clicked, this, [this] { m_running ? pause() : start(); });
    connect(cmdClear, &QPushButton::clicked, this, &frmTrend::clear);
    connect(cmdExport, &QPushButton::clicked, this, &frmTrend::exportDialog);
    connect(m_source, &TrendSource::reading, this, &frmTrend::onReading);

    labTempStats->setVisible(false);
    updateMinimum();
    applyUnit();
    redrawNow();
}

frmTrend::~frmTrend()
{
    const bool pending = m_pending;
    m_pending = false;
    if (pending && m_source)
        m_source->cancel();
}

void frmTrend::setWallClock(WallClock clock)
{
    if (clock)
        m_clock = std::move(clock);
}

void frmTrend::setSteadyClock(SteadyClock clock)
{
    if (clock)
        m_steady = std::move(clock);
}

qint64 frmTrend::intervalUs() const
{
    return qint64(spinInterval->value()) * 1000;
}

int frmTrend::MinimumIntervalMs(qint32 rate, bool withTemperature)
{
    if (rate <= 0)
        return 0;
    // A one-register read: 8 bytes out, 7 back; at 9600 baud, 10 bits a
    // byte, 8.3 + 7.3 = 15.6 ms, 1.3 ms at 115200.
    const qint64 us = (modbus::lineTimeUs(modbus::kRequestBytes, rate)
                       + modbus::lineTimeUs(modbus::answerBytes(modbus::kReadHolding, 1), rate))
                    * (withTemperature ? 2 : 1);
    return static_cast<int>(std::max<qint64>(1, (us + 999) / 1000));
}

void frmTrend::updateMinimum()
{
    const qint32 rate = m_source ? m_source->rate() : 0;
    const bool temperature = chkTemperature->isChecked();
    const int min = MinimumIntervalMs(rate, temperature);
    if (min <= 0) {
        m_shownMinimumMs = 0;
        labMinInterval->setText(QCoreApplication::translate("kt::frmTrend", "(串口未打开)"));
        return;
    }
    // What was measured at another rate, or with the temperature asked or
    // not, says nothing of this line.
    if (rate != m_floorRate || temperature != m_floorTemperature) {
        m_pacer.forgetLine();
        m_floorRate = rate;
        m_floorTemperature = temperature;
    }
    spinInterval->setMinimum(min);
    const std::optional<qint64> measured = m_pacer.floorUs();
    const int shown = measured ? static_cast<int>(std::max<qint64>(min, (*measured + 999) / 1000)) : min;
    m_shownMinimumMs = shown;
    const QString text = QCoreApplication::translate("kt::frmTrend", "最小 %1 ms (%2)").arg(shown).arg(rate);
    if (labMinInterval->text() != text)
        labMinInterval->setText(text);
}

void frmTrend::applyUnit()
{
    // Until the module's own input type is read, the window's choice.
    if (!m_sensorRead)
        m_sensor = m_source ? m_source->sensorPosition() : -1;
    const QString unit = LiveValueUnit(m_sensor);
    QString title;
    if (m_sensorRead && m_sensor >= 0 && m_sensor < SensorEntries().size())
        title = QCoreApplication::translate("kt::frmTrend", "实时数据 (%1, %2)").arg(SensorEntries().at(m_sensor), unit);
    else if (!unit.isEmpty())
        title = QCoreApplication::translate("kt::frmTrend", "实时数据 (%1)").arg(unit);
    else
        title = QCoreApplication::translate("kt::frmTrend", "实时数据");
    m_axisValue->setTitleText(title);
}

void frmTrend::applyInputType(int position)
{
    const bool changed = m_sensorRead ? position != m_sensor : position != m_sensor && m_sensor >= 0;
    // Values in another unit or scale do not join the line before them.
    if (changed && !m_store.isEmpty())
        m_store.addBreak(m_requestedAt);
    m_sensor = position;
    m_sensorRead = true;
    applyUnit();
    if (changed)
        showNote(QCoreApplication::translate("kt::frmTrend", "输入类型为 %1: 单位 %2 (%3 起)")
                               .arg(SensorEntries().value(position), LiveValueUnit(position),
                                    QDateTime::fromMSecsSinceEpoch(m_requestedAt).toString(QStringLiteral("HH:mm:ss"))));
}

void frmTrend::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateMinimum();
    if (!m_running)
        start();
}

void frmTrend::closeEvent(QCloseEvent *event)
{
    pause();
    QWidget::closeEvent(event);
}

void frmTrend::RetranslateUi()
{
    setWindowTitle(tr("趋势图"));
    m_axisTime->setTitleText(tr("时间"));
    m_axisTemp->setTitleText(tr("设备温度 (℃)"));
    chkTemperature->setText(tr("设备温度"));
    const QStringList ranges{tr("最近 1 分钟"), tr("最近 10 分钟"), tr("最近 1 小时"), tr("全部"), tr("自定义")};
    for (int i = 0; i < ranges.size() && i < cboRange->count(); ++i)
        cboRange->setItemText(i, ranges.at(i));
    cmdClear->setText(tr("清除"));
    cmdExport->setText(tr("导出 CSV"));
    labInterval->setText(tr("间隔"));
    labRange->setText(tr("显示"));
    ShowRunButton();
}

void frmTrend::ShowRunButton()
{
    // Before the first showing the trend is about to run: 暂停 is what the
    // button will do.
    cmdRun->setText(m_running || !isVisible() ? tr("暂停") : tr("继续"));
}

void frmTrend::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        RetranslateUi();
        updateMinimum();
        applyUnit();
        updateStats();
        markDirty();
    }
    QWidget::changeEvent(event);
}

void frmTrend::setRunning(bool on)
{
    if (m_running == on)
        return;
    m_running = on;
    ShowRunButton();
    emit runningChanged(on);
}

void frmTrend::start()
{
    if (m_running)
        return;
    updateMinimum();
    // The module's input type may have changed while the trend rested.
    m_sensorRead = false;
    m_typeAskedUs.reset();
    applyUnit();
    // A pause is a break in the line, not a gap of misses.
    if (!m_store.isEmpty())
        m_store.addBreak(m_clock());
    setRunning(true);
    m_pacer.reset();
    tryRequest();
}

void frmTrend::pause()
{
    m_nextTimer->stop();
    m_retryTimer->stop();
    // Given up by the user: not a miss.
    const bool pending = m_pending;
    m_pending = false;
    m_retrying = false;
    if (pending && m_source)
        m_source->cancel();
    setRunning(false);
    // Drawn now, not at the next redraw tick: what the trend stopped at
    // (its last sample, its count of misses) is what it shows from here.
    redrawNow();
}

void frmTrend::clear()
{
    m_store.clear();
    markDirty();
    redrawNow();
}

void frmTrend::tryRequest()
{
    m_retrying = false;
    if (!m_running || !m_source || m_pending)
        return;
    const qint64 now = steadyNow();
    TrendSource::Ask ask;
    ask.temperature = chkTemperature->isChecked();
    ask.inputType = m_recheckType || !m_typeAskedUs || now - *m_typeAskedUs >= qint64(kInputTypeEveryMs) * 1000;
    switch (m_source->request(ask)) {
    case TrendSource::Start::Started:
        m_pending = true;
        m_requestedAt = m_clock();
        m_askedType = ask.inputType;
        if (ask.inputType) {
            m_typeAskedUs = now;
            m_recheckType = false;
        }
        m_pacer.started(now);
        break;
    case TrendSource::Start::Busy:
        // Someone else has the line: asked again shortly, and counted as
        // a miss once the reading is a second (or an interval) overdue.
        if (m_pacer.lostWhileBusy(now, intervalUs())) {
            m_store.addMiss(m_clock());
            showFault(QCoreApplication::translate("kt::frmTrend", "线路忙: 读数未能按时读取"));
            markDirty();
        }
        m_retrying = true;
        m_retryTimer->start();
        break;
    case TrendSource::Start::Closed:
        // Looked at again now and then: the trend goes on once a port is
        // open again.
        showFault(QCoreApplication::translate("kt::frmTrend", "串口未打开"));
        m_nextDelayMs = std::max(spinInterval->value(), kClosedRetryMs);
        m_nextTimer->start(m_nextDelayMs);
        break;
    }
}

void frmTrend::planNext()
{
    if (!m_running || m_pending || m_retrying)
        return;
    const qint64 delay = m_pacer.delayUs(steadyNow(), intervalUs());
    m_nextDelayMs = static_cast<int>((delay + 999) / 1000);
    if (m_nextDelayMs <= 0)
        tryRequest();
    else
        m_nextTimer->start(m_nextDelayMs);
}

void frmTrend::onReading(const TrendSource::Reading &r)
{
    if (!m_pending)
        return;
    m_pending = false;
    m_pacer.completed(r.lineUs);
    if (r.cancelled) {
        // The line was needed elsewhere (a command of the window's): this
        // reading is lost, the next one asks again.
        if (m_running) {
            m_store.addMiss(m_requestedAt);
            showFault(QCoreApplication::translate("kt::frmTrend", "线路忙: 读数让给了其他命令"));
            markDirty();
        }
        planNext();
        return;
    }
    if (r.inputType)
        applyInputType(*r.inputType);
    else if (m_askedType && !r.live)
        m_typeAskedUs.reset();   // not asked after all (no live value): next time
    // A module that refuses the input type is asked again in ten seconds,
    // not at every reading.
    // Scaled by the same decoding the window's fields use; an error mark
    // (-2048) has no number and counts as a miss.
    std::optional<double> value;
    if (r.live)
        value = ValueNumber(RegisterAt(reg::kLive), static_cast<quint16>(*r.live), m_sensor);
    std::optional<double> temp;
    if (r.temperature)
        temp = ValueNumber(RegisterAt(reg::kTemperature), static_cast<quint16>(*r.temperature));
    if (value) {
        // Answers again: what went wrong before is over.
        if (m_statusFault)
            showNote({});
        m_store.addValue(m_requestedAt, static_cast<float>(*value),
                         temp ? static_cast<float>(*temp) : std::numeric_limits<float>::quiet_NaN());
    } else {
        m_store.addMiss(m_requestedAt);
        // The failure says itself what it was: no answer, a refusal, a port
        // error.
        showFault(r.live              ? QCoreApplication::translate("kt::frmTrend", "模块报告测量错误")
                  : r.failure.isEmpty() ? QCoreApplication::translate("kt::frmTrend", "无应答")
                                        : r.failure);
    }
    updateMinimum();
    markDirty();
    planNext();
}

void frmTrend::markDirty() { m_dirty = true; }

void frmTrend::showFault(const QString &text)
{
    labStatus->setText(text);
    m_statusFault = true;
}

void frmTrend::showNote(const QString &text)
{
    labStatus->setText(text);
    m_statusFault = false;
}

void frmTrend::setRange(Range r)
{
    m_range = r;
    if (cboRange->currentIndex() != static_cast<int>(r))
        cboRange->setCurrentIndex(static_cast<int>(r));
    markDirty();
    redrawNow();
}

void frmTrend::zoomTime(qint64 centre, double factor)
{
    const qint64 from = m_from, to = m_to;
    const double span = std::max<double>(static_cast<double>(to - from) * factor, 1000.0);
    const double left = (static_cast<double>(centre - from)) / std::max<double>(1.0, static_cast<double>(to - from));
    m_from = centre - static_cast<qint64>(span * left);
    m_to = m_from + static_cast<qint64>(span);
    m_range = Range::Custom;
    cboRange->setCurrentIndex(static_cast<int>(Range::Custom));
    markDirty();
    redrawNow();
}

TrendStats frmTrend::valueStats() const
{
    return m_store.stats(TrendStore::Series::Value, m_from, m_to);
}

TrendStats frmTrend::temperatureStats() const
{
    return m_store.stats(TrendStore::Series::Temperature, m_from, m_to);
}

QString frmTrend::ageText(qint64 ms) const
{
    const qint64 s = ms / 1000;
    if (s < 60)
        return QCoreApplication::translate("kt::frmTrend", "%1 s 前").arg(s);
    if (s < 3600)
        return QCoreApplication::translate("kt::frmTrend", "%1 min 前").arg(s / 60);
    if (s < 86400)
        return QCoreApplication::translate("kt::frmTrend", "%1 h 前").arg(s / 3600);
    return QCoreApplication::translate("kt::frmTrend", "%1 天前").arg(s / 86400);
}

QString frmTrend::statsText(const QString &name, const TrendStats &s, const QString &unit) const
{
    const QString u = unit.isEmpty() ? QString() : QLatin1Char(' ') + unit;
    // The newest number says how old it is once it is older than two
    // readings (and a second): a trend that gets no answers shows it.
    QString last = num(s.last);
    if (s.count > 0) {
        const qint64 age = m_clock() - s.lastMsecs;
        if (age >= std::max<qint64>(2 * qint64(spinInterval->value()), 1000))
            last = QCoreApplication::translate("kt::frmTrend", "%1 (%2)").arg(last, ageText(age));
    }
    return QCoreApplication::translate("kt::frmTrend", "%1%2:  最新 %3   最小 %4   最大 %5   平均 %6   标准差 %7   样本 %8   无应答 %9")
        .arg(name, u, last, num(s.min), num(s.max), num(s.mean), num(s.stddev, 3))
        .arg(s.count)
        .arg(s.misses);
}

void frmTrend::updateStats()
{
    labStats->setText(statsText(QCoreApplication::translate("kt::frmTrend", "实时数据"), valueStats(), LiveValueUnit(m_sensor)));
    if (chkTemperature->isChecked())
        labTempStats->setText(statsText(QCoreApplication::translate("kt::frmTrend", "设备温度"), temperatureStats(), QCoreApplication::translate("kt::frmTrend", "℃")));
}

void frmTrend::redrawNow()
{
    m_dirty = false;
    ++m_redraws;
    // The range in view: a following range ends at the newest sample (or
    // now), a custom one stays where the wheel put it.
    if (m_range != Range::Custom) {
        const qint64 newest = m_store.isEmpty() ? m_clock() : std::max(m_store.lastTime(), m_running ? m_clock() : 0);
        if (m_range == Range::All) {
            m_from = m_store.isEmpty() ? newest - 60000 : m_store.firstTime();
            m_to = std::max(newest, m_from + 1000);
        } else {
            m_to = newest;
            m_from = newest - spanOf(m_range);
        }
    }
    m_axisTime->setRange(QDateTime::fromMSecsSinceEpoch(m_from), QDateTime::fromMSecsSinceEpoch(m_to));
    // Days in view: the date joins the time on the axis.
    m_axisTime->setFormat(m_to - m_from > 86400000 ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("HH:mm:ss"));

    const int buckets = std::max(50, static_cast<int>(m_chart->plotArea().width()));
    auto draw = [&](TrendStore::Series which, QVector<QLineSeries *> &pool, QValueAxis *axis,
                    const QString &name, QColor colour, bool visible) {
        QVector<QVector<QPointF>> segs;
        if (visible)
            segs = m_store.segments(which, m_from, m_to, buckets);
        if (segs.size() > kMaxSegments) {
            for (int i = kMaxSegments; i < segs.size(); ++i)
                segs[kMaxSegments - 1] += segs[i];
            segs.resize(kMaxSegments);
        }
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const auto &seg : segs)
            for (const QPointF &p : seg) {
                lo = std::min(lo, p.y());
                hi = std::max(hi, p.y());
            }
        while (pool.size() < std::max<int>(1, static_cast<int>(segs.size()))) {
            auto *s = new QLineSeries;
            s->setName(name);
            s->setColor(colour);
            m_chart->addSeries(s);
            s->attachAxis(m_axisTime);
            s->attachAxis(axis);
            // One legend entry for the line, however many pieces it has.
            if (!pool.isEmpty())
                for (auto *marker : m_chart->legend()->markers(s))
                    marker->setVisible(false);
            pool.push_back(s);
        }
        for (int i = 0; i < pool.size(); ++i) {
            QLineSeries *s = pool[i];
            // The legend follows a change of language too.
            if (s->name() != name)
                s->setName(name);
            if (i < segs.size()) {
                s->replace(segs[i]);
                // A lone sample between misses is a point, not an invisible line.
                s->setPointsVisible(segs[i].size() == 1);
            } else {
                s->clear();
            }
        }
        if (pool.size() > 0)
            pool[0]->setVisible(visible);
        if (!std::isfinite(lo)) {
            lo = 0;
            hi = 1;
        }
        // A flat line sits in the middle of a small band, not on the frame.
        const double pad = hi > lo ? (hi - lo) * 0.08 : std::max(0.5, std::abs(hi) * 0.01);
        axis->setRange(lo - pad, hi + pad);
        axis->applyNiceNumbers();
    };
    draw(TrendStore::Series::Value, m_valueSeries, m_axisValue, QCoreApplication::translate("kt::frmTrend", "实时数据"), QColor(0, 90, 200), true);
    draw(TrendStore::Series::Temperature, m_tempSeries, m_axisTemp, QCoreApplication::translate("kt::frmTrend", "设备温度"), QColor(200, 60, 0),
         chkTemperature->isChecked());
    updateStats();
}

bool frmTrend::exportCsv(const QString &path)
{
    const QString unit = LiveValueUnit(m_sensor);
    const bool withTemperature = chkTemperature->isChecked();
    const SaveResult saved = SaveFile(path, [&](QIODevice &out) { return m_store.writeCsv(out, unit, withTemperature); });
    const bool ok = saved.ok;
    if (!ok) {
        const QString text = QCoreApplication::translate("kt::frmTrend", "未能导出到 %1:\r\n%2")
                                 .arg(QDir::toNativeSeparators(path), saved.text);
        if (m_message) {
            m_message(text);
        } else {
            auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        }
        return false;
    }
    showNote(QCoreApplication::translate("kt::frmTrend", "已导出 %1 个样本到 %2").arg(m_store.size()).arg(QDir::toNativeSeparators(path)));
    return true;
}

void frmTrend::exportDialog()
{
    const QString name = QStringLiteral("trend-%1.csv")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    auto *dialog = new QFileDialog(this, QCoreApplication::translate("kt::frmTrend", "导出 CSV"),
                                   QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                       .filePath(name),
                                   QCoreApplication::translate("kt::frmTrend", "CSV 文件 (*.csv);;所有文件 (*)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &p) { exportCsv(p); });
    dialog->open();
}

} // namespace kt
