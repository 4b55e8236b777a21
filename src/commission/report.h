#pragma once
// The commissioning report: what happened to each module in this session,
// kept as it happens, and written as HTML or PDF for the customer's
// acceptance.
//
// SessionRecord is fed by the commands that read or change a module (read
// everything, load a settings file, the batch, calibration) and by the
// answers on the line; it holds per module its settings as first found and
// as last known, its readings, its calibration and the line's statistics.
// ReportHtml() makes the document in the language the translation system
// has installed (Chinese source, English catalogue). A name ending in .pdf
// is a PDF, drawn from that HTML by commission/reportpdf.h (Qt GUI);
// anything else is saved as the HTML itself, which needs Qt Core only.
#include <QDateTime>
#include <QString>
#include <QVector>
#include <optional>

#include "commission/apply.h"
#include "commission/calibration.h"
#include "commission/english.h"
#include "link/link.h"
#include "log/savefile.h"
#include "log/trendstats.h"
#include "protocol/moduleconfig.h"

namespace kt::commission {

struct ReadingStats
{
    int count = 0;
    double last = 0.0, min = 0.0, max = 0.0, mean = 0.0;
    void add(double v);
};

struct LineCounts
{
    int requests = 0;   // requests answered or given up
    int answered = 0;   // a proper answer (values or echo)
    int exceptions = 0; // the module refused
    int noAnswer = 0;
    int corrupt = 0;    // bytes that did not make the answer
    int portErrors = 0;
    void add(const link::Answer &a);
};

// A stretch of the trend in which it read one module, with the input type
// its live values were scaled by.
struct TrendSpan
{
    TimeSpan span;
    int inputPosition = -1;
};

// The trend's readings of one module, from its samples in the module's
// spans.
struct TrendReadings
{
    ReadingStats live;          // in the unit of `inputPosition`
    ReadingStats temperature;   // °C
    int misses = 0;             // readings that did not answer
    int inputPosition = -1;
    qint64 from = 0, to = 0;    // the first span's start, the last's end (ms since the epoch)
};

struct ModuleRecord
{
    QString port;               // "COM3"
    QString device;             // "/dev/ttyUSB0"
    qint32 rate = 0;
    QVector<Setting> asFound;   // settings as first read this session (table order)
    QVector<Setting> asLeft;    // settings as last known
    ReadingStats live;          // in the live value's unit
    ReadingStats temperature;   // °C
    std::optional<CalibrationResult> calibration;
    QString batchResult;                  // the batch's word on it ("成功"), when a batch set it up
    QVector<TrendSpan> trendSpans;        // when the trend read this module
    std::optional<TrendReadings> trend;   // filled by AddTrend() for the report
    LineCounts line;
    QDateTime first, last;      // UTC

    int inputPosition() const;  // from the settings; -1 unknown
    int station() const;        // -1 unknown
};

class SessionRecord
{
public:
    // The module now on the line; a module is told apart by its device and
    // station (a new station after a write is the same module).
    ModuleRecord &at(const QString &port, const QString &device, qint32 rate);
    // A module that is surely another, whatever its device: the batch's next.
    ModuleRecord &startModule(const QString &port, const QString &device, qint32 rate);

    // Settings (and readings among them) read from the module.
    void noteValues(ModuleRecord &m, const QVector<Setting> &values, const QDateTime &when);
    // Settings written and verified.
    void noteChanges(ModuleRecord &m, const QVector<ChangeResult> &results, const QDateTime &when);
    void noteCalibration(ModuleRecord &m, const CalibrationResult &r);
    void noteAnswer(ModuleRecord &m, const link::Answer &a);
    // A reading of the live value (register value) and of the device
    // temperature (nothing for the error mark).
    void noteReading(ModuleRecord &m, std::optional<quint16> live, std::optional<quint16> temperature, const QDateTime &when);
    // The trend took a sample of this module at `msecs` (ms since the
    // epoch), its live value scaled for `inputPosition`: the module's
    // latest span grows to it while no other module's trend came between
    // and the input type is the same; otherwise a new span begins.
    void noteTrend(ModuleRecord &m, qint64 msecs, int inputPosition);

    const QVector<ModuleRecord> &modules() const { return m_modules; }
    bool isEmpty() const { return m_modules.isEmpty(); }
    void clear() { m_modules.clear(); }

private:
    QVector<ModuleRecord> m_modules;
    int m_current = -1;
    int m_trendModule = -1;   // the module the trend read last
};

// Each module's trend readings from the trend's samples in its spans. Only
// the spans scaled for the module's input type as last known count (all
// of the first span's type while the module's is unknown): a live value
// scaled for another type is not a reading of this module's unit. A module
// without such samples keeps no trend readings.
void AddTrend(QVector<ModuleRecord> &modules, const TrendStore &store);

struct ReportInfo
{
    QDateTime time;        // when the report is made (shown in local time)
    QString version;       // the program's
    QString technician;
    QString remarks;
};

// The whole report: for more than one module a table with one row per
// module first, then each module's page.
QString ReportHtml(const QVector<ModuleRecord> &modules, const ReportInfo &info);
// Whether a report saved under `path` is a PDF: a name ending in .pdf, in
// any case.
bool IsPdfName(const QString &path);
// The HTML saved as it is (UTF-8).
SaveResult WriteReportHtml(const QString &path, const QString &html);

} // namespace kt::commission
