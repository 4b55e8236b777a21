/*
 * Turns words such as "address=3" into settings of a BusModule, and text or files into such words.
 * ModuleWords() is the table of names and help, ApplyModuleWords() the code that gives them
 * effect, so the two have to be kept in step. ReadBusFile() sends each line through
 * SplitModuleSpec() and then ApplyModuleWords(), starting from a copy of the defaults. Errors
 * travel upward as text in *error, which may be null, with ReadBusFile() putting the file and line
 * in front.
 */
#include "ktsim/busspec.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>

#include <limits>
#include <optional>

namespace kt::sim {

namespace {

using std::chrono::milliseconds;
// Largest int, so a checked number survives a cast to int; as milliseconds it is about 24.8 days.
constexpr qint64 kMaxMs = std::numeric_limits<int>::max();

const char *const kRateHelp = "Module rate: 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 57600 or 115200.";

// Parses `text` as a whole number within [lo, hi], both ends included; empty text fails. `out` is
// written even on failure, so callers use it only after true.
bool number(const QString &key, const QString &text, qint64 lo, qint64 hi, bool errorWord, qint64 &out, QString *error)
{
    // Checked before the range, so the error reading passes whatever lo and hi are.
    if (errorWord && text.compare(QLatin1String("error"), Qt::CaseInsensitive) == 0) {
        out = kErrorReading;
        return true;
    }
    bool ok = false;
    out = text.toLongLong(&ok);
    if (ok && out >= lo && out <= hi)
        return true;
    if (error)
        *error = QStringLiteral("%1 wants a number from %2 to %3%4, not \"%5\"")
                     .arg(key)
                     .arg(lo)
                     .arg(hi)
                     .arg(errorWord ? QStringLiteral(" or \"error\"") : QString())
                     .arg(text);
    return false;
}

} // namespace

const std::vector<ModuleWord> &ModuleWords()
{
    // Built on the first call and kept for the program's life, so the reference stays valid. A
    // name added here needs a branch in ApplyModuleWords(), or it is listed in the help and then
    // refused as "is not a module setting". A null valueName must match the flag branches there:
    // flags refuse a value, and the other words refuse to go without one.
    static const std::vector<ModuleWord> words{
        {"baud", "rate", kRateHelp},
        {"input-type", "pos", "Input type position 0-11: K J R S T E B N, -150..150 mV, -1..1 V, -20..20 mA, 4..20 mA."},
        {"live", "value", "Live value register (scaled by input type: tenths for K) or \"error\"."},
        {"sensor", "value", "Measured value at the input, in the live value's unit (25.3 for K, 12.5 for mA): the live "
                            "value becomes this plus noise plus the zero offset, a fresh reading at every read."},
        {"sensor-noise", "sigma", "Standard deviation of the measured value's noise, same unit (needs a sensor; follows --seed)."},
        {"ignore-offset", nullptr, "Fault: the zero offset is stored but does not change the measured value (needs a sensor)."},
        {"temperature", "tenths", "Device temperature in tenths of a degree, or \"error\"."},
        {"offset", "tenths", "Zero offset in tenths (-128..127)."},
        {"address", "n", "Station address (1-247)."},
        {"autosend", "on|off", "Automatic sending: on or off."},
        {"interval", "s", "Automatic sending interval in seconds (1-255)."},
        {"protocol", "pos", "Automatic sending protocol position (0 or 1)."},
        {"autosend-period", "ms", "Send automatically every <ms> instead of the interval register's seconds (0: use the register)."},
        {"turnaround", "ms", "Time from request to answer."},
        {"reply-delay", "ms", "Fault: extra delay before every answer."},
        {"corrupt-crc", "n", "Fault: every <n>-th answer has a wrong CRC (1: all)."},
        {"noise-before-reply", "n", "Fault: <n> random bytes right ahead of every answer."},
        {"noise-every", "ms", "Fault: a burst of 1-3 random bytes about every <ms>."},
        {"echo", nullptr, "Fault: echo every request back before answering, like some RS-485 adapters."},
        {"silent", nullptr, "Fault: hear every request but never answer."},
        {"alter-echo", nullptr, "Fault: answer a write with an echo whose value differs (valid CRC)."},
        {"answer-twice", "ms", "Fault: send every answer a second time, <ms> after the first (0: off)."},
        {"unasked-every", "ms", "Fault: send the live value by itself at random gaps of about <ms> (0: off)."},
        {"unasked-station0", nullptr, "Fault: frames sent by itself carry station 0, exactly like an answer."},
        {"other-reads", "how", "Reads other than of one register or of the five from 0000: answer, exception or silent."},
    };
    return words;
}

// Each word except the sensor's changes `m` at once, so a repeated key takes its last value:
// "baud=9600 baud=19200" ends at 19200. On false, the words before the bad one may already have
// taken effect; a caller that must keep its module intact passes a copy. Settings that no word
// names stay as they are, which lets a bus line build on defaults.
bool ApplyModuleWords(const QStringList &words, BusModule &m, QString *error)
{
    // The sensor's words may come in any order: they are gathered and
    // applied once all words are read.
    std::optional<double> sensor, sensorNoise;
    bool ignoreOffset = false, live = false;
    for (const QString &word : words) {
        // Only the first '=' divides the word. "silent" has none and is a flag; "live=" counts as
        // having a value, an empty one, which the number check refuses. The trimming matters for
        // words that did not come through SplitModuleSpec(), where blanks can surround the value.
        const qsizetype eq = word.indexOf(QLatin1Char('='));
        const QString key = (eq < 0 ? word : word.left(eq)).trimmed().toLower();
        const QString value = eq < 0 ? QString() : word.mid(eq + 1).trimmed();
        const bool flag = eq < 0;
        // Returns false so that a branch can report and leave in one statement; the message begins
        // with the key, as in "autosend wants on or off".
        const auto wants = [&](const char *what) {
            if (error)
                *error = QStringLiteral("%1 %2").arg(key, QLatin1String(what));
            return false;
        };
        qint64 v = 0;
        // Leaves the number in `v` for the branch; when the number is refused, the message is
        // already set.
        const auto num = [&](qint64 lo, qint64 hi, bool errorWord = false) {
            return !flag && number(key, value, lo, hi, errorWord, v, error);
        };
        if (key == QLatin1String("ignore-offset")) {
            if (!flag)
                return wants("is a flag and takes no value");
            ignoreOffset = true;
            continue;
        }
        if (key == QLatin1String("echo") || key == QLatin1String("silent") || key == QLatin1String("alter-echo")
            || key == QLatin1String("unasked-station0")) {
            if (!flag)
                return wants("is a flag and takes no value");
            (key == QLatin1String("echo") ? m.faults.echoRequests
             : key == QLatin1String("silent") ? m.faults.silent
             : key == QLatin1String("alter-echo") ? m.faults.alterWriteEcho
                                                   : m.faults.ownFramesAtStation0) = true;
            continue;
        }
        // No '=' and not one of the flags above: "baud" is in the table and gets "wants a value
        // (key=value)", while an unknown "foo" gets "is not a module setting".
        if (flag)
            return wants(ModuleWords().end()
                                 != std::find_if(ModuleWords().begin(), ModuleWords().end(),
                                                 [&](const ModuleWord &w) { return key == QLatin1String(w.name); })
                             ? "wants a value (key=value)"
                             : "is not a module setting");
        if (key == QLatin1String("baud")) {
            if (!num(1, 1000000))
                return false;
            // The module is set by the rate's position, not by the rate itself. The range check
            // only keeps the cast exact: 9601 passes it, but has no position and is refused here.
            const int pos = Module::positionOfRate(static_cast<qint32>(v));
            if (pos < 0)
                return wants("must be one of the module's rates");
            m.module.setBaudPosition(pos);
        } else if (key == QLatin1String("input-type")) {
            if (!num(0, 11))
                return false;
            m.module.setInputType(static_cast<int>(v));
        } else if (key == QLatin1String("live")) {
            if (!num(-32768, 32767, true))
                return false;
            m.module.setLiveValue(static_cast<qint16>(v));
            live = true;
        } else if (key == QLatin1String("sensor") || key == QLatin1String("sensor-noise")) {
            bool ok = false;
            const double d = value.toDouble(&ok);
            const double hi = key == QLatin1String("sensor") ? 100000.0 : 10000.0;
            const double lo = key == QLatin1String("sensor") ? -hi : 0.0;
            if (!ok || !(d >= lo && d <= hi)) {
                if (error)
                    *error = QStringLiteral("%1 wants a number from %2 to %3, not \"%4\"").arg(key).arg(lo).arg(hi).arg(value);
                return false;
            }
            (key == QLatin1String("sensor") ? sensor : sensorNoise) = d;
        } else if (key == QLatin1String("temperature")) {
            if (!num(-32768, 32767, true))
                return false;
            m.module.setTemperature(static_cast<qint16>(v));
        } else if (key == QLatin1String("offset")) {
            if (!num(-128, 127))
                return false;
            m.module.setOffset(static_cast<qint16>(v));
        } else if (key == QLatin1String("address")) {
            if (!num(1, 247))
                return false;
            m.module.setStation(static_cast<quint8>(v));
        } else if (key == QLatin1String("autosend")) {
            const QString on = value.toLower();
            if (on != QLatin1String("on") && on != QLatin1String("off"))
                return wants("wants on or off");
            m.module.setAutoSend(on == QLatin1String("on"));
        } else if (key == QLatin1String("interval")) {
            if (!num(1, 255))
                return false;
            m.module.setInterval(static_cast<quint16>(v));
        } else if (key == QLatin1String("protocol")) {
            if (!num(0, 1))
                return false;
            m.module.setProtocol(static_cast<int>(v));
        } else if (key == QLatin1String("other-reads")) {
            const QString how = value.toLower();
            if (how == QLatin1String("answer"))
                m.module.setOtherReads(Module::OtherReads::Answer);
            else if (how == QLatin1String("exception"))
                m.module.setOtherReads(Module::OtherReads::Exception);
            else if (how == QLatin1String("silent"))
                m.module.setOtherReads(Module::OtherReads::Silent);
            else
                return wants("wants answer, exception or silent");
        } else if (key == QLatin1String("autosend-period")) {
            if (!num(0, kMaxMs))
                return false;
            m.autoSendPeriod = milliseconds(v);
        } else if (key == QLatin1String("turnaround")) {
            if (!num(0, kMaxMs))
                return false;
            m.turnaround = milliseconds(v);
        } else if (key == QLatin1String("reply-delay")) {
            if (!num(0, kMaxMs))
                return false;
            m.faults.replyDelay = milliseconds(v);
        } else if (key == QLatin1String("corrupt-crc")) {
            if (!num(0, kMaxMs))
                return false;
            m.faults.corruptEvery = static_cast<int>(v);
        } else if (key == QLatin1String("noise-before-reply")) {
            if (!num(0, 256))
                return false;
            m.faults.noiseBeforeReply = static_cast<int>(v);
        } else if (key == QLatin1String("answer-twice")) {
            if (!num(0, kMaxMs))
                return false;
            m.faults.answerTwice = milliseconds(v);
        } else if (key == QLatin1String("unasked-every")) {
            if (!num(0, kMaxMs))
                return false;
            m.faults.unaskedEvery = milliseconds(v);
        } else if (key == QLatin1String("noise-every")) {
            if (!num(0, kMaxMs))
                return false;
            m.faults.noiseInterval = milliseconds(v);
        } else {
            return wants("is not a module setting");
        }
    }
    if (sensor && live) {
        if (error)
            *error = QStringLiteral("live and sensor both set the live value; give one");
        return false;
    }
    // Starting from the sensor the module already has lets one word refine it: with sensor=25.3 in
    // the defaults, a line saying only sensor-noise=0.2 keeps the 25.3 and adds the noise.
    SensorOptions so = m.module.sensorOptions().value_or(SensorOptions{});
    // Noise and the offset fault describe a sensor, so one must come from these words or from the
    // module. If both words are given without it, the message names sensor-noise.
    if (!sensor && !m.module.hasSensor() && (sensorNoise || ignoreOffset)) {
        if (error)
            *error = QStringLiteral("%1 needs a sensor").arg(sensorNoise ? QStringLiteral("sensor-noise") : QStringLiteral("ignore-offset"));
        return false;
    }
    if (sensor || sensorNoise || ignoreOffset) {
        if (sensor)
            so.value = *sensor;
        if (sensorNoise)
            so.noise = *sensorNoise;
        // The flag has no "off" form: once the defaults set it, words cannot clear it for a single
        // module.
        so.ignoresOffset = so.ignoresOffset || ignoreOffset;
        m.module.setSensor(so);
    }
    return true;
}

// The comment is cut first, so what follows '#' makes no words: "address=3, baud=19200 # hall"
// gives two. Blanks separate as well, so "address = 3" falls into three words and is refused at
// "address".
QStringList SplitModuleSpec(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    return (hash < 0 ? text : text.left(hash)).split(separators, Qt::SkipEmptyParts);
}

// Modules are gathered in `found` and appended to `modules` only after the last line has passed,
// so a failure leaves the caller's list as it was.
bool ReadBusFile(const QString &path, const BusModule &defaults, std::vector<BusModule> &modules, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QTextStream in(&file);
    int lineNo = 0;
    std::vector<BusModule> found;
    while (!in.atEnd()) {
        const QString text = in.readLine();
        ++lineNo;
        const QStringList words = SplitModuleSpec(text);
        if (words.isEmpty())
            continue;
        // A fresh copy for each line, so nothing set for one module reaches the next.
        BusModule m = defaults;
        QString why;
        if (!ApplyModuleWords(words, m, &why)) {
            if (error)
                *error = QStringLiteral("%1:%2: %3").arg(path).arg(lineNo).arg(why);
            return false;
        }
        found.push_back(std::move(m));
    }
    if (found.empty()) {
        if (error)
            *error = QStringLiteral("%1: no module in the file").arg(path);
        return false;
    }
    modules.insert(modules.end(), found.begin(), found.end());
    return true;
}

} // namespace kt::sim
