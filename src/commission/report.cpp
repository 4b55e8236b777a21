/*
 * Collects what happened to each module in a session and turns the records into an HTML report.
 * The note methods of SessionRecord work on a record obtained from at() or startModule(): settings
 * pass through Merge() into the as-found and as-left lists, readings are scaled and folded into
 * running statistics, answers are counted. Input type and station are not fields of their own but
 * are looked up in the as-left settings, so scaling follows the latest known input type.
 * AddTrend() has to run on the records before ReportHtml(), because the module pages print the
 * trend it fills in.
 */
#include "commission/report.h"

#include <QCoreApplication>

#include <algorithm>
#include <limits>

#include "commission/readall.h"
#include "commission/texts.h"
#include "protocol/registers.h"

namespace kt::commission {

namespace {

const RegisterInfo &Live() { return RegisterAt(reg::kLive); }
const RegisterInfo &Temperature() { return RegisterAt(reg::kTemperature); }

// Linear search by register address. The pointer refers into the list and is good until that list
// next changes; null means the list holds no value for the register.
const Setting *Find(const QVector<Setting> &values, quint16 address)
{
    for (const Setting &s : values)
        if (s.reg->address == address)
            return &s;
    return nullptr;
}

// Replaces or adds the value of the same register, keeping table order.
void Merge(QVector<Setting> &into, const Setting &s)
{
    // Registers are matched and sorted by the address of their RegisterInfo, which gives table
    // order as long as every reg points into the same table. A Setting pointing to a copied
    // RegisterInfo would become a second entry for its register.
    for (Setting &have : into)
        if (have.reg == s.reg) {
            have.raw = s.raw;
            return;
        }
    into << s;
    std::sort(into.begin(), into.end(), [](const Setting &a, const Setting &b) { return a.reg < b.reg; });
}

QString Esc(const QString &s) { return s.toHtmlEscaped(); }

// The text goes in as it is, so callers pass outside text such as port names through Esc() first.
// Escaping here as well would spoil the entities already made.
QString Cell(const QString &s, bool head = false)
{
    return head ? QStringLiteral("<th>%1</th>").arg(s) : QStringLiteral("<td>%1</td>").arg(s);
}

QString Row(const QStringList &cells, bool head = false)
{
    QString r = QStringLiteral("<tr>");
    for (const QString &c : cells)
        r += Cell(c, head);
    return r + QStringLiteral("</tr>");
}

// Times are converted to the local zone when shown, and a time that was not set gives a dash.
QString LocalTime(const QDateTime &t)
{
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("-");
}

QString StatsCells(const ReadingStats &s, int input, const QString &name, const QString &unit)
{
    // Without readings the fields still hold 0.0, which would print like a measured zero, so the
    // row shows dashes and a count of 0.
    if (s.count == 0)
        return Row({name, QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("0")});
    const auto n = [&](double v) { return CalibrationNumber(v, input) + QLatin1Char(' ') + Esc(unit); };
    return Row({name, n(s.last), n(s.min), n(s.max), n(s.mean), QString::number(s.count)});
}

QString StationText(const ModuleRecord &m)
{
    return m.station() < 0 ? QStringLiteral("-") : QString::number(m.station());
}

// The first fact present decides: the calibration's status, then the batch's word, then whether
// settings were read. The result is plain text, which ReportHtml() escapes for its table.
QString ResultText(const ModuleRecord &m)
{
    if (m.calibration)
        return CalibrationStatusText(*m.calibration);
    if (!m.batchResult.isEmpty())
        return m.batchResult;
    return m.asFound.isEmpty() ? QCoreApplication::translate("kt::report", "未读取") : QCoreApplication::translate("kt::report", "已读取");
}

QString ModulePage(const ModuleRecord &m, const ReportInfo &info, bool breakBefore)
{
    const int input = m.inputPosition();
    QString h = breakBefore ? QStringLiteral("<div style=\"page-break-before: always\">") : QStringLiteral("<div>");
    h += QStringLiteral("<h2>%1</h2>").arg(QCoreApplication::translate("kt::report", "模块 %1, 站地址 %2").arg(Esc(m.port), StationText(m)));
    h += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">");
    h += Row({QCoreApplication::translate("kt::report", "串口"), Esc(m.port) + QStringLiteral(" (") + Esc(m.device) + QLatin1Char(')')});
    h += Row({QCoreApplication::translate("kt::report", "波特率"), QString::number(m.rate)});
    h += Row({QCoreApplication::translate("kt::report", "站地址"), StationText(m)});
    h += Row({QCoreApplication::translate("kt::report", "调试时间"), LocalTime(m.first) + QStringLiteral(" – ") + LocalTime(m.last)});
    h += QStringLiteral("</table>");

    h += QStringLiteral("<h3>%1</h3>").arg(QCoreApplication::translate("kt::report", "设置"));
    h += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">");
    h += Row({QCoreApplication::translate("kt::report", "项目"), QCoreApplication::translate("kt::report", "调试前"), QCoreApplication::translate("kt::report", "调试后")}, true);
    // Every setting register gets a row, read or not, so all module tables have the same rows in
    // the same order. A dash marks a value that is not known.
    for (const RegisterInfo *r : SettingRegisters()) {
        const Setting *found = Find(m.asFound, r->address);
        const Setting *left = Find(m.asLeft, r->address);
        h += Row({GroupName(*r), found ? Esc(ShownValue(*r, found->raw)) : QStringLiteral("-"),
                  left ? Esc(ShownValue(*r, left->raw)) : QStringLiteral("-")});
    }
    h += QStringLiteral("</table>");

    h += QStringLiteral("<h3>%1</h3>").arg(QCoreApplication::translate("kt::report", "读数"));
    h += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">");
    h += Row({QCoreApplication::translate("kt::report", "项目"), QCoreApplication::translate("kt::report", "最新"), QCoreApplication::translate("kt::report", "最小"), QCoreApplication::translate("kt::report", "最大"), QCoreApplication::translate("kt::report", "平均"), QCoreApplication::translate("kt::report", "次数")}, true);
    h += StatsCells(m.live, input, GroupName(Live()), CalibrationUnit(input));
    h += StatsCells(m.temperature, -1, GroupName(Temperature()), UnitText(Temperature()));
    // The trend rows use the input type their samples were scaled by, because `input` may be -1
    // here when the module's own type was not read.
    if (m.trend) {
        const QString trend = QCoreApplication::translate("kt::report", "%1 (趋势)");
        h += StatsCells(m.trend->live, m.trend->inputPosition, trend.arg(GroupName(Live())), CalibrationUnit(m.trend->inputPosition));
        // Without temperature samples this row is left out. The live row stays even with a count
        // of 0, since a trend made up of misses is still reported.
        if (m.trend->temperature.count > 0)
            h += StatsCells(m.trend->temperature, -1, trend.arg(GroupName(Temperature())), UnitText(Temperature()));
    }
    h += QStringLiteral("</table>");
    // The two-argument arg() fills %1 and %2, and the chained call then takes the lowest marker
    // left, %3. The limits are milliseconds since the epoch, so they are read as UTC before
    // LocalTime() converts them.
    if (m.trend)
        h += QStringLiteral("<p>%1</p>").arg(QCoreApplication::translate("kt::report", "趋势: %1 – %2, 无应答 %3 次")
                                                .arg(LocalTime(QDateTime::fromMSecsSinceEpoch(m.trend->from, Qt::UTC)),
                                                     LocalTime(QDateTime::fromMSecsSinceEpoch(m.trend->to, Qt::UTC)))
                                                .arg(m.trend->misses));

    h += QStringLiteral("<h3>%1</h3>").arg(QCoreApplication::translate("kt::report", "校准"));
    if (!m.calibration) {
        h += QStringLiteral("<p>%1</p>").arg(QCoreApplication::translate("kt::report", "本次未校准"));
    } else {
        const CalibrationResult &c = *m.calibration;
        // Unit and number format follow the input type of the calibration itself, as the module's
        // type may have been changed since.
        const QString unit = Esc(CalibrationUnit(c.inputPosition));
        const auto n = [&](double v) { return CalibrationNumber(v, c.inputPosition) + QLatin1Char(' ') + unit; };
        const auto side = [&](const QString &name, const CalibrationSide &s) {
            // The offset is shown even when no readings were taken on this side; just the mean,
            // spread and count become dashes.
            if (!s.taken)
                return Row({name, TenthsText(s.offsetTenths), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")});
            return Row({name, TenthsText(s.offsetTenths), n(s.stats.mean), n(s.stats.spread), QString::number(s.stats.count)});
        };
        h += QStringLiteral("<p>%1: %2 &nbsp; %3: %4 &nbsp; %5: %6</p>")
                 .arg(QCoreApplication::translate("kt::report", "参考值"), n(c.reference), QCoreApplication::translate("kt::report", "结果"), Esc(CalibrationStatusText(c)), QCoreApplication::translate("kt::report", "时间"), LocalTime(c.time));
        h += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">");
        h += Row({QString(), QCoreApplication::translate("kt::report", "偏移值"), QCoreApplication::translate("kt::report", "平均"), QCoreApplication::translate("kt::report", "离散"), QCoreApplication::translate("kt::report", "次数")}, true);
        h += side(QCoreApplication::translate("kt::report", "校准前"), c.asFound);
        // A written offset gets its row even if no readings followed it, so the report still shows
        // what was written.
        if (c.asLeft.taken || c.written)
            h += side(QCoreApplication::translate("kt::report", "校准后"), c.asLeft);
        h += QStringLiteral("</table>");
        const QString problem = CalibrationProblemText(c);
        if (!problem.isEmpty())
            h += QStringLiteral("<p>%1</p>").arg(Esc(problem));
    }

    h += QStringLiteral("<h3>%1</h3>").arg(QCoreApplication::translate("kt::report", "通讯统计"));
    h += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">");
    h += Row({QCoreApplication::translate("kt::report", "请求"), QCoreApplication::translate("kt::report", "应答"), QCoreApplication::translate("kt::report", "异常"), QCoreApplication::translate("kt::report", "无应答"), QCoreApplication::translate("kt::report", "应答错误"), QCoreApplication::translate("kt::report", "串口错误")}, true);
    h += Row({QString::number(m.line.requests), QString::number(m.line.answered), QString::number(m.line.exceptions),
              QString::number(m.line.noAnswer), QString::number(m.line.corrupt), QString::number(m.line.portErrors)});
    h += QStringLiteral("</table>");
    Q_UNUSED(info);
    return h + QStringLiteral("</div>");
}

} // namespace

void ReadingStats::add(double v)
{
    // The first value sets both limits. Comparing it with the default 0.0 would leave a minimum of
    // 0 for readings of 20 and 23.
    if (count == 0) {
        min = max = v;
    } else {
        min = std::min(min, v);
        max = std::max(max, v);
    }
    last = v;
    // Needs the old count, so it comes before the increment. With a mean of 20 over 2 readings, a
    // 23 gives (20 * 2 + 23) / 3 = 21, without keeping the readings themselves.
    mean = (mean * count + v) / (count + 1);
    ++count;
}

int ModuleRecord::inputPosition() const
{
    // Reads asLeft, so a change of input type takes effect as soon as it is noted. A raw value of
    // 11 is still a position, while 12 gives -1, the same as a register that was not read.
    const Setting *s = Find(asLeft, reg::kInput);
    return s && s->raw <= 11 ? int(s->raw) : -1;
}

int ModuleRecord::station() const
{
    const Setting *s = Find(asLeft, reg::kStation);
    return s ? int(s->raw) : -1;
}

ModuleRecord &SessionRecord::at(const QString &port, const QString &device, qint32 rate)
{
    // The module last seen on this device, unless a command since found
    // another station there (the batch's next module).
    if (m_current >= 0 && m_modules[m_current].device == device) {
        m_modules[m_current].rate = rate;
        return m_modules[m_current];
    }
    // Searched from the newest record back, since one device may have carried several modules in
    // turn and the latest is the one to go on with.
    for (int i = int(m_modules.size()) - 1; i >= 0; --i)
        if (m_modules[i].device == device) {
            m_current = i;
            m_modules[i].rate = rate;
            return m_modules[i];
        }
    return startModule(port, device, rate);
}

// Appends without looking for an earlier record of the device and makes the new one current, so
// the next at() for this device finds it. The returned reference, like that of at(), holds until
// another module is added, as the vector may then move its elements.
ModuleRecord &SessionRecord::startModule(const QString &port, const QString &device, qint32 rate)
{
    ModuleRecord m;
    m.port = port;
    m.device = device;
    m.rate = rate;
    m_modules << m;
    m_current = int(m_modules.size()) - 1;
    return m_modules.last();
}

void SessionRecord::noteValues(ModuleRecord &m, const QVector<Setting> &values, const QDateTime &when)
{
    // Another station on the same device is another module (the batch
    // goes through modules one after another on one line).
    for (const Setting &s : values)
        if (s.reg->address == reg::kStation && m.station() >= 0 && int(s.raw) != m.station() && !m.asFound.isEmpty()) {
            // Reached when the station read differs from the one last known: 1 in asLeft and 2
            // read makes a new record. If noteChanges() had noted a write of 2 before, the
            // stations match and the record is kept. The fields are copied before the append,
            // which may move the records and leave m dangling.
            ModuleRecord next;
            next.port = m.port;
            next.device = m.device;
            next.rate = m.rate;
            m_modules << next;
            m_current = int(m_modules.size()) - 1;
            // The new record has no settings yet, so its station is -1 and the check above cannot
            // hold again; the recursion goes one level deep.
            noteValues(m_modules.last(), values, when);
            return;
        }
    if (!m.first.isValid())
        m.first = when;
    m.last = when;
    // Held back until the loop ends, because noteReading() scales the live value by the input type
    // in asLeft, and a later entry of the same values may still change that type.
    std::optional<quint16> live, temperature;
    for (const Setting &s : values) {
        if (s.reg->writable) {
            // asFound keeps the first value seen and asLeft follows the newest: reading 5 and
            // later 8 leaves 5 as found and 8 as left.
            if (!Find(m.asFound, s.reg->address))
                Merge(m.asFound, s);
            Merge(m.asLeft, s);
        } else if (s.reg->address == reg::kLive) {
            live = s.raw;
        } else if (s.reg->address == reg::kTemperature) {
            temperature = s.raw;
        }
    }
    if (live || temperature)
        noteReading(m, live, temperature, when);
}

void SessionRecord::noteChanges(ModuleRecord &m, const QVector<ChangeResult> &results, const QDateTime &when)
{
    if (!m.first.isValid())
        m.first = when;
    m.last = when;
    // A change that did not succeed leaves the last known value standing. asFound is not touched,
    // since a written value says nothing about how the module was found.
    for (const ChangeResult &r : results)
        if (r.ok())
            Merge(m.asLeft, Setting{r.change.reg, r.change.wanted});
}

void SessionRecord::noteCalibration(ModuleRecord &m, const CalibrationResult &r)
{
    // A repeated calibration replaces the earlier result as a whole.
    m.calibration = r;
    if (r.time.isValid()) {
        if (!m.first.isValid())
            m.first = r.time;
        m.last = r.time;
    }
    const RegisterInfo &offset = RegisterAt(reg::kOffset);
    const RegisterInfo &input = RegisterAt(reg::kInput);
    // A negative position means the type is unknown, and storing it would overwrite a known
    // setting with a meaningless raw value.
    if (r.inputPosition >= 0) {
        const Setting s{&input, quint16(r.inputPosition)};
        if (!Find(m.asFound, reg::kInput))
            Merge(m.asFound, s);
        Merge(m.asLeft, s);
    }
    // The offset is a signed number of tenths kept in an unsigned register value: -12, meaning
    // -1.2, becomes 65524, which reads back as -12 through qint16. An offset read earlier in the
    // session stays the found one.
    if (r.asFound.taken && !Find(m.asFound, reg::kOffset))
        Merge(m.asFound, Setting{&offset, static_cast<quint16>(static_cast<qint16>(r.asFound.offsetTenths))});
    // Picks the side that tells the module's present offset: the second once an offset was written
    // or its readings were taken, otherwise the first, as nothing has changed since.
    const CalibrationSide &now = r.written || r.asLeft.taken ? r.asLeft : r.asFound;
    if (r.asFound.taken)
        Merge(m.asLeft, Setting{&offset, static_cast<quint16>(static_cast<qint16>(now.offsetTenths))});
}

void SessionRecord::noteTrend(ModuleRecord &m, qint64 msecs, int inputPosition)
{
    // The index is the record's place in the vector, so m must refer to an element of m_modules
    // and not to a copy.
    const int index = int(&m - m_modules.constData());
    if (index == m_trendModule && !m.trendSpans.isEmpty() && m.trendSpans.last().inputPosition == inputPosition) {
        // A sample with an earlier time must not shorten the span: one at 4000 leaves an end of
        // 5000 as it is.
        m.trendSpans.last().span.to = std::max(m.trendSpans.last().span.to, msecs);
    } else {
        // A new span begins and ends at its first sample. If the trend reads one module, then
        // another, then the first again, the first has two spans and the samples between them are
        // not counted as its own.
        m.trendSpans << TrendSpan{{msecs, msecs}, inputPosition};
        m_trendModule = index;
    }
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    // Trend samples may be older than what was noted before, so the period is widened at either
    // end and not simply moved to the newest time.
    if (!m.first.isValid() || when < m.first)
        m.first = when;
    if (!m.last.isValid() || when > m.last)
        m.last = when;
}

void AddTrend(QVector<ModuleRecord> &modules, const TrendStore &store)
{
    for (ModuleRecord &m : modules) {
        // Cleared first, so a repeated call does not leave old figures on a module that no longer
        // has samples.
        m.trend.reset();
        if (m.trendSpans.isEmpty())
            continue;
        // With spans of types 3, 3 and 5 and a known type of 5, the last span alone counts; with
        // the type unknown, the first two do.
        const int input = m.inputPosition() >= 0 ? m.inputPosition() : m.trendSpans.first().inputPosition;
        QVector<TimeSpan> spans;
        for (const TrendSpan &t : m.trendSpans)
            if (t.inputPosition == input)
                spans << t.span;
        if (spans.isEmpty())
            continue;
        const auto reading = [](const TrendStats &st) {
            ReadingStats r;
            if (st.count > 0) {
                // The store's counts can be wider than int, so they stop at the largest int
                // instead of wrapping to a wrong number.
                r.count = int(std::min<qsizetype>(st.count, std::numeric_limits<int>::max()));
                r.last = st.last;
                r.min = st.min;
                r.max = st.max;
                r.mean = st.mean;
            }
            return r;
        };
        const TrendStats live = StatsOver(store, TrendStore::Series::Value, spans);
        if (live.count == 0 && live.misses == 0)
            continue;   // the samples are gone (cleared, or pushed out of the store)
        TrendReadings t;
        t.live = reading(live);
        t.temperature = reading(StatsOver(store, TrendStore::Series::Temperature, spans));
        t.misses = int(std::min<qsizetype>(live.misses, std::numeric_limits<int>::max()));
        t.inputPosition = input;
        // The period runs from the first counted span to the last and may include gaps, although
        // samples from the gaps are not in the statistics.
        t.from = spans.first().from;
        t.to = spans.last().to;
        m.trend = t;
    }
}

void LineCounts::add(const link::Answer &a)
{
    ++requests;
    // Each answer raises requests and exactly one of the other five counters, so those five add up
    // to requests. An outcome without its own case counts as corrupt.
    switch (a.outcome) {
    case link::Outcome::Done: ++answered; break;
    case link::Outcome::Exception: ++exceptions; break;
    case link::Outcome::NoAnswer: ++noAnswer; break;
    case link::Outcome::PortError: ++portErrors; break;
    default: ++corrupt; break;
    }
}

void SessionRecord::noteAnswer(ModuleRecord &m, const link::Answer &a) { m.line.add(a); }

void SessionRecord::noteReading(ModuleRecord &m, std::optional<quint16> live, std::optional<quint16> temperature,
                                const QDateTime &when)
{
    if (!m.first.isValid())
        m.first = when;
    m.last = when;
    // An error mark is not a measurement and would distort the minimum, maximum and mean, so it is
    // dropped here. The module's times above are updated all the same.
    if (live && !IsErrorReading(Live(), *live))
        m.live.add(static_cast<qint16>(*live) * LiveResolution(m.inputPosition()));
    // The register holds signed tenths of a degree: 235 gives 23.5, and 65526 is -10 as qint16 and
    // gives -1.0.
    if (temperature && !IsErrorReading(Temperature(), *temperature))
        m.temperature.add(static_cast<qint16>(*temperature) / 10.0);
}

QString ReportHtml(const QVector<ModuleRecord> &modules, const ReportInfo &info)
{
    QString h = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>%1</title></head><body>").arg(QCoreApplication::translate("kt::report", "调试报告"));
    h += QStringLiteral("<h1>%1</h1>").arg(QCoreApplication::translate("kt::report", "调试报告"));
    // One arg() call fills all eight markers in a single pass, so a %1 typed into the remarks
    // stays text. Line breaks are replaced after escaping; the other way round, the <br> tags
    // would be escaped and printed.
    h += QStringLiteral("<p>%1: %2<br>%3: %4<br>%5: %6<br>%7: %8</p>")
             .arg(QCoreApplication::translate("kt::report", "报告时间"), LocalTime(info.time), QCoreApplication::translate("kt::report", "程序版本"), Esc(info.version), QCoreApplication::translate("kt::report", "技术员"),
                  info.technician.isEmpty() ? QStringLiteral("-") : Esc(info.technician), QCoreApplication::translate("kt::report", "备注"),
                  info.remarks.isEmpty() ? QStringLiteral("-") : Esc(info.remarks).replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    if (modules.isEmpty()) {
        h += QStringLiteral("<p>%1</p>").arg(QCoreApplication::translate("kt::report", "本次没有模块的记录"));
    } else if (modules.size() > 1) {
        h += QStringLiteral("<h2>%1</h2>").arg(QCoreApplication::translate("kt::report", "模块一览"));
        h += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">");
        h += Row({QStringLiteral("#"), QCoreApplication::translate("kt::report", "串口"), QCoreApplication::translate("kt::report", "波特率"), QCoreApplication::translate("kt::report", "站地址"), QCoreApplication::translate("kt::report", "结果"), QCoreApplication::translate("kt::report", "调试时间")}, true);
        for (int i = 0; i < modules.size(); ++i) {
            const ModuleRecord &m = modules.at(i);
            h += Row({QString::number(i + 1), Esc(m.port), QString::number(m.rate), StationText(m), Esc(ResultText(m)), LocalTime(m.last)});
        }
        h += QStringLiteral("</table>");
    }
    // With several modules each section starts on a new printed page after the table; a single
    // module follows the heading directly.
    for (int i = 0; i < modules.size(); ++i)
        h += ModulePage(modules.at(i), info, modules.size() > 1);
    return h + QStringLiteral("</body></html>");
}

bool IsPdfName(const QString &path) { return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive); }

SaveResult WriteReportHtml(const QString &path, const QString &html) { return SaveFile(path, html.toUtf8()); }

} // namespace kt::commission
