// ktctl survey, and the line statistics of watch --stats: the commands of
// many modules on one line.
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include "detect/survey.h"
#include "protocol/fields.h"
#include "protocol/registers.h"
#include "serial/ratetable.h"
#include "session.h"
#include "values.h"

using namespace kt;

namespace ktctl {

namespace {

// Set by the signal handler and read by the timer in CmdSurvey; volatile sig_atomic_t is the type
// a handler may portably write.
volatile std::sig_atomic_t g_surveyInterrupted = 0;
// Only sets the flag: Qt calls and stdio are not allowed inside a signal handler, so stopping the
// survey is left to the event loop.
extern "C" void OnSurveySignal(int) { g_surveyInterrupted = 1; }
constexpr int kSurveyInterruptCheckMs = 50;
constexpr qint32 kSurveyDefaultRate = 9600;

// Keeps the order given, since CmdSurvey opens the port at the first rate: "19200, 9600,19200"
// gives 19200, 9600. On failure `out` may already hold the rates before the bad one, so it is of
// use only after true.
bool ParseRates(const QString &text, QVector<qint32> &out, QString &error)
{
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int rate = part.trimmed().toInt(&ok);
        if (!ok || LookupBaudCode(rate) < 0) {
            error = QStringLiteral("--rates: %1 is not a rate the port takes").arg(part.trimmed());
            return false;
        }
        if (!out.contains(rate))
            out << rate;
    }
    // Text such as "," has no parts and passes the loop without an error. The list must not be
    // empty on success, because the caller takes rates.first().
    if (out.isEmpty()) {
        error = QStringLiteral("--rates wants a list such as 9600,19200");
        return false;
    }
    return true;
}

// Any position outside the table, including -1 for unknown, becomes "?".
QString InputName(int position)
{
    return position >= 0 && position < SensorEntries().size() ? SensorEntries().at(position) : QStringLiteral("?");
}

} // namespace

// Checks the whole command line before the port is opened, so a usage error sends nothing. The
// survey then runs in a local event loop while its signals report to stderr, and the modules it
// gathered are printed at the end, also after an interruption.
int CmdSurvey(Session &s)
{
    const Options &o = s.options();
    const auto fail = [](const Failure &f) {
        Say(QStringLiteral("ktctl: ") + f.message);
        return f.code;
    };
    if (o.port.isEmpty())
        return fail({kUsage, QStringLiteral("survey asks one line: name it with --port")});
    if (!o.args.isEmpty())
        return fail({kUsage, QStringLiteral("survey takes no arguments")});
    QVector<int> stations;
    QString error;
    if (!ParseStationList(o.stations.isEmpty() ? QStringLiteral("1-247") : o.stations, stations, &error))
        return fail({kUsage, QStringLiteral("--stations: ") + error});
    QVector<qint32> rates;
    if (!o.rates.isEmpty()) {
        if (!ParseRates(o.rates, rates, error))
            return fail({kUsage, error});
    } else {
        // Without --rates a single rate is asked: --baud, or 9600 when that is not given. With
        // --rates, --baud is not looked at.
        rates << (o.baud > 0 ? o.baud : kSurveyDefaultRate);
    }
    PortRef port;
    // A Failure converts to true when it holds an error, so the branch is the error path.
    if (Failure f = s.resolvePort(o.port, port))
        return fail(f);
    if (Failure f = s.open(port, rates.first()))
        return fail(f);

    // The link is looked up at every call instead of being kept, as the session may make its line
    // anew. Both callbacks refer to the session, which outlives the survey.
    Survey survey([&s] { return &s.link(); },
                  [&s](qint32 rate, QString *why) {
                      // The session is already at this rate, as for the first one after opening,
                      // so the port is left alone.
                      if (rate == s.rate())
                          return true;
                      const Failure f = s.setRate(rate);
                      if (f && why)
                          *why = f.message;
                      return !f;
                  },
                  stations, rates);
    int foundCount = 0;
    // With 120 requests, lines fall at 1, 50, 100 and 120. `foundCount` is shared by reference
    // with the handler of `found`.
    QObject::connect(&survey, &Survey::progress, &survey, [&](int asked, int total, int station, qint32 rate) {
        const QString line = QStringLiteral("survey: station %1 at %2 baud (%3/%4), %5 found")
                                 .arg(station)
                                 .arg(rate)
                                 .arg(asked)
                                 .arg(total)
                                 .arg(foundCount);
        // A line now and then: readable on a terminal and in a log alike.
        if (asked == 1 || asked % 50 == 0 || asked == total)
            Say(line);
    });
    QObject::connect(&survey, &Survey::found, &survey, [&](const SurveyModule &m) {
        ++foundCount;
        Say(QStringLiteral("survey: station %1 answers at %2 baud: %3")
                .arg(m.station)
                .arg(m.rate)
                .arg(Shown(*FindRegister(QStringLiteral("live")), m.block.value(0), m.inputPosition)));
    });
    // A refused rate is only reported here; it neither ends the loop nor sets the exit code.
    QObject::connect(&survey, &Survey::rateRefused, &survey, [](qint32 rate, const QString &why) {
        Say(QStringLiteral("survey: %1 baud skipped: %2").arg(rate).arg(why));
    });
    QEventLoop loop;
    bool stopped = false;
    // Ends loop.exec() below, and is the one place that does. `stopped` is set first because the
    // code after the loop reads it.
    QObject::connect(&survey, &Survey::finished, &loop, [&](bool wasStopped) {
        stopped = wasStopped;
        loop.quit();
    });
    // Cleared before the handlers are installed, so that a signal arriving right after them is not
    // wiped out.
    g_surveyInterrupted = 0;
    std::signal(SIGINT, OnSurveySignal);
    std::signal(SIGTERM, OnSurveySignal);
    QTimer interrupt;
    // Looks at the flag every 50 ms, from the event loop, where calling the survey is allowed. The
    // loop goes on until `finished`, so stop() can be called again on later ticks.
    QObject::connect(&interrupt, &QTimer::timeout, &survey, [&survey] {
        if (g_surveyInterrupted)
            survey.stop();
    });
    interrupt.start(kSurveyInterruptCheckMs);
    // Started once every handler is connected. `finished` has to arrive while exec() runs, as a
    // quit() before it has no effect.
    survey.start();
    loop.exec();
    // With the default action back, Ctrl-C during the output below ends the program at once.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (stopped)
        Say(QStringLiteral("survey: interrupted after %1 of %2 requests").arg(survey.asked()).arg(survey.total()));

    // The code counts on both names being in the register table.
    const RegisterInfo &live = *FindRegister(QStringLiteral("live"));
    const RegisterInfo &temperature = *FindRegister(QStringLiteral("temperature"));
    if (o.json) {
        QJsonArray modules;
        for (const SurveyModule &m : survey.modules()) {
            QJsonObject j;
            j.insert(QStringLiteral("station"), m.station);
            j.insert(QStringLiteral("baud"), m.rate);
            j.insert(QStringLiteral("live"), JsonValue(live, m.block.value(0), m.inputPosition));
            // Unknown is null in JSON, where the table shows "?"; the same goes for a temperature
            // that was not read.
            j.insert(QStringLiteral("input"), m.inputPosition >= 0 ? QJsonValue(InputName(m.inputPosition)) : QJsonValue());
            j.insert(QStringLiteral("temperature"),
                     m.temperature ? JsonValue(temperature, *m.temperature, -1) : QJsonValue());
            // Microseconds to milliseconds, keeping the fraction: 12500 gives 12.5.
            j.insert(QStringLiteral("answerMs"), double(m.answerUs) / 1000.0);
            modules << j;
        }
        QJsonObject out;
        out.insert(QStringLiteral("port"), s.port().name());
        out.insert(QStringLiteral("modules"), modules);
        // False after an interruption, so a script can tell a partial list from a full one.
        out.insert(QStringLiteral("complete"), !stopped);
        PrintJson(out);
    } else {
        if (!survey.modules().isEmpty())
            Print(QStringLiteral("station  baud    live            input          temperature"));
        // The widths follow the header: 8 characters and a space put the rate under "baud". Longer
        // text is not cut and pushes the rest of its row along.
        for (const SurveyModule &m : survey.modules())
            Print(QStringLiteral("%1 %2 %3 %4 %5")
                      .arg(QString::number(m.station).leftJustified(8))
                      .arg(QString::number(m.rate).leftJustified(7))
                      .arg(Shown(live, m.block.value(0), m.inputPosition).leftJustified(15))
                      .arg(InputName(m.inputPosition).leftJustified(14))
                      .arg(m.temperature ? Shown(temperature, *m.temperature, -1) : QStringLiteral("?")));
        Say(QStringLiteral("survey: %1 module(s) on %2").arg(survey.modules().size()).arg(s.port().name()));
    }
    // An interrupted survey that found a module still ends with kDone.
    return survey.modules().isEmpty() ? kNoAnswer : kDone;
}

// Gives each station two lines, a summary and its answer times; with no stations nothing is
// printed.
void PrintStationStats(Session &s)
{
    s.stats().close();
    for (auto it = s.stats().stations().cbegin(); it != s.stats().stations().cend(); ++it) {
        Say(QStringLiteral("station %1: %2").arg(it.key()).arg(link::StationStats::Summary(it.value())));
        Say(QStringLiteral("station %1: answer times: %2").arg(it.key()).arg(link::StationStats::Histogram(it.value())));
    }
}

} // namespace ktctl
