#pragma once
// The live trend: the module's live value (and, ticked, its own
// temperature) read every N milliseconds and drawn against time, with the
// statistics of what is in view.
//
// Samples go into a TrendStore (log/trendstore.h); the chart is redrawn from
// it at most four times a second whatever the rate of samples, thinned to
// the plot's width. A missed answer is a gap in the line and a counted miss;
// the trend goes on. Pausing stops the reading (the line is left to the
// classic buttons) and leaves a break in the line.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "log/trendstore.h"
#include "ui/trendsource.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

namespace kt {

class TrendChartView;

class frmTrend : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 1000;
    static constexpr int kRedrawMs = 250;   // at most four redraws a second

    using WallClock = std::function<qint64()>;
    // The window does not own `source`.
    explicit frmTrend(TrendSource *source, QWidget *parent = nullptr);
    ~frmTrend() override;

    void setWallClock(WallClock clock);
    // Failures to export are reported here; default: a message box.
    void setMessageSink(std::function<void(const QString &)> sink) { m_message = std::move(sink); }

    // Reading (started and not paused).
    bool isRunning() const { return m_running; }
    void start();
    void pause();
    void clear();
    bool exportCsv(const QString &path);

    // The lowest interval the line allows at `rate`: the longest a
    // request and its answer may take, once for the live value and once
    // more for the temperature, rounded up to 10 ms.
    static int MinimumIntervalMs(qint32 rate, bool withTemperature);

    enum class Range { LastMinute, Last10Minutes, LastHour, All, Custom };
    void setRange(Range r);
    Range range() const { return m_range; }
    // The time range in view, ms since the epoch.
    qint64 viewFrom() const { return m_from; }
    qint64 viewTo() const { return m_to; }
    // Zooms the time axis around `centre` by `factor` (< 1: closer).
    void zoomTime(qint64 centre, double factor);

    const TrendStore &store() const { return m_store; }
    TrendStore &store() { return m_store; }   // to load samples from elsewhere
    TrendStats valueStats() const;
    TrendStats temperatureStats() const;
    void redrawNow();
    int redraws() const { return m_redraws; }

signals:
    void runningChanged(bool running);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The texts of the controls, in the language of the moment.
    void RetranslateUi();
    void ShowRunButton();
    void sampleTick();
    void tryRequest();
    void onReading(const TrendSource::Reading &r);
    void updateMinimum();
    void updateStats();
    void setRunning(bool on);
    void markDirty();
    void exportDialog();
    void applyUnit();
    QString statsText(const QString &name, const TrendStats &s, const QString &unit) const;

    QPointer<TrendSource> m_source;
    TrendStore m_store;
    WallClock m_clock;
    std::function<void(const QString &)> m_message;
    bool m_running = false;
    bool m_pending = false;      // a reading is out
    bool m_retrying = false;     // waiting for the line to be free
    qint64 m_requestedAt = 0;
    bool m_dirty = false;
    int m_redraws = 0;
    Range m_range = Range::LastMinute;
    qint64 m_from = 0, m_to = 0;
    int m_sensor = -1;

    QTimer *m_sampleTimer = nullptr;
    QTimer *m_retryTimer = nullptr;
    QTimer *m_redrawTimer = nullptr;
    QChart *m_chart = nullptr;
    QDateTimeAxis *m_axisTime = nullptr;
    QValueAxis *m_axisValue = nullptr;
    QValueAxis *m_axisTemp = nullptr;
    QVector<QLineSeries *> m_valueSeries;
    QVector<QLineSeries *> m_tempSeries;

public:
    // Controls, named as their object names.
    TrendChartView *chartTrend = nullptr;
    QCheckBox *chkTemperature = nullptr;
    QSpinBox *spinInterval = nullptr;
    QLabel *labMinInterval = nullptr;
    QComboBox *cboRange = nullptr;
    QPushButton *cmdRun = nullptr;
    QPushButton *cmdClear = nullptr;
    QPushButton *cmdExport = nullptr;
    QLabel *labStats = nullptr;
    QLabel *labTempStats = nullptr;
    QLabel *labStatus = nullptr;
    QLabel *labInterval = nullptr; // "间隔", before the interval box
    QLabel *labRange = nullptr;    // "显示", before the range list
};

} // namespace kt
