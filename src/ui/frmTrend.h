#pragma once
// The live trend: the module's live value (and, ticked, its own
// temperature) read every N milliseconds and drawn against time, with the
// statistics of what is in view.
//
// Samples go into a TrendStore (log/trendstore.h); the chart is redrawn from
// it at most four times a second whatever the rate of samples, thinned to
// the plot's width. The next reading starts when the previous one is
// complete, or once the interval has passed if that is later (TrendPacer).
// A missed answer, or a reading that could not have the line for a second,
// is a gap in the line and a counted miss; the trend goes on. The module's
// input type is read at the start and every ten seconds: the live value is
// scaled by it and the axis names it. Pausing stops the reading (the line is
// left to the classic buttons) and leaves a break in the line.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "log/trendstore.h"
#include "ui/trendpacer.h"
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
    // The module's input type is read again this often while the trend runs.
    static constexpr int kInputTypeEveryMs = 10000;

    using WallClock = std::function<qint64()>;
    using SteadyClock = std::function<qint64()>;   // microseconds
    // The window does not own `source`.
    explicit frmTrend(TrendSource *source, QWidget *parent = nullptr);
    ~frmTrend() override;

    void setWallClock(WallClock clock);
    // The clock the readings are paced by; tests pass their own.
    void setSteadyClock(SteadyClock clock);
    // Failures to export are reported here; default: a message box.
    void setMessageSink(std::function<void(const QString &)> sink) { m_message = std::move(sink); }

    // Reading (started and not paused).
    bool isRunning() const { return m_running; }
    void start();
    void pause();
    void clear();
    bool exportCsv(const QString &path);

    // The lowest interval the box takes at `rate`: the time the requests'
    // and answers' bytes take on the line, for the live value and for the
    // temperature, rounded up to a millisecond. What a reading really takes
    // (the module's turnaround too) is measured and shown beside the box.
    static int MinimumIntervalMs(qint32 rate, bool withTemperature);
    // The shortest interval as shown: measured on the line once readings
    // have been answered, MinimumIntervalMs before.
    int shownMinimumMs() const { return m_shownMinimumMs; }
    // Milliseconds until the next reading was due when it was last planned
    // (0: it started at once).
    int nextReadingInMs() const { return m_nextDelayMs; }
    // The input type scaling the live value: the module's once read, the
    // window's choice before.
    int inputType() const { return m_sensor; }
    bool inputTypeRead() const { return m_sensorRead; }
    // The window's input type changed (chosen, written or read): the next
    // reading reads the module's again.
    void recheckInputType() { m_recheckType = true; }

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
    void tryRequest();
    void planNext();
    void onReading(const TrendSource::Reading &r);
    void applyInputType(int position);
    qint64 steadyNow() const { return m_steady(); }
    qint64 intervalUs() const;
    void updateMinimum();
    void updateStats();
    void setRunning(bool on);
    void markDirty();
    // The line under the chart: a fault stays until readings are answered
    // again; a note (the input type, an export) until the next fault.
    void showFault(const QString &text);
    void showNote(const QString &text);
    void exportDialog();
    void applyUnit();
    QString statsText(const QString &name, const TrendStats &s, const QString &unit) const;
    QString ageText(qint64 ms) const;

    QPointer<TrendSource> m_source;
    TrendStore m_store;
    WallClock m_clock;
    SteadyClock m_steady;
    TrendPacer m_pacer;
    std::function<void(const QString &)> m_message;
    bool m_running = false;
    bool m_pending = false;      // a reading is out
    bool m_retrying = false;     // waiting for the line to be free
    qint64 m_requestedAt = 0;
    bool m_dirty = false;
    bool m_statusFault = false;
    int m_redraws = 0;
    Range m_range = Range::LastMinute;
    qint64 m_from = 0, m_to = 0;
    int m_sensor = -1;
    bool m_sensorRead = false;   // m_sensor is the module's, read from it
    bool m_recheckType = false;
    std::optional<qint64> m_typeAskedUs;
    bool m_askedType = false;    // the reading out reads the input type
    int m_shownMinimumMs = 0;
    int m_nextDelayMs = 0;
    qint32 m_floorRate = 0;      // the rate the measured floor is of
    bool m_floorTemperature = false;

    QTimer *m_nextTimer = nullptr;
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
