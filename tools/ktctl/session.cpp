#include "session.h"

#include "detect/survey.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QMap>
#include <QTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <memory>

#include "codec/codec.h"
#include "commission/english.h"
#include "commission/readall.h"
#include "commission/runner.h"
#include "commission/texts.h"
#include "detect/fastscan.h"
#include "protocol/fields.h"
#include "serial/consoleout.h"
#include "serial/netport.h"
#include "serial/ratetable.h"
#include "output.h"

using namespace kt;
using kt::link::Answer;
using kt::link::Outcome;
using kt::link::Request;

namespace ktctl {

namespace {

QString Canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

// Why `port` did not open, from the connection's words for its device
// ("/dev/ttyUSB0: permission denied"): after the port's name, or alone
// when the user named the port by its path.
QString OpenFailureText(const PortRef &port, const QString &why)
{
    return port.byPath ? why : QStringLiteral("%1: %2").arg(port.name(), why);
}

} // namespace

// UTF-8 whatever the locale or the system's code page: "°C" must come out
// whole in a console, a file and a pipe alike.
void Say(const QString &text) { kt::WriteConsoleLine(stderr, text); }

void Print(const QString &text) { WriteOut(kt::ConsoleLine(text)); }

void PrintJson(const QJsonValue &value)
{
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    WriteOut(doc.toJson(QJsonDocument::Compact) + '\n');
}

Session::Session(const Options &options) : m_options(options), m_station(options.station) {}

const PortMap &Session::userPorts()
{
    if (m_holds == MapHolds::Nothing) {
        m_map = PortMap::userMap();
        m_holds = MapHolds::UserPorts;
    }
    return m_map;
}

PortMap &Session::portMap()
{
    if (m_holds != MapHolds::Everything) {
        // Only the port list shows what the system knows of each device.
        m_map = PortMap::fromEnvironment(m_options.command == QLatin1String("ports") ? PortMap::Details::Read
                                                                                     : PortMap::Details::Skip);
        m_holds = MapHolds::Everything;
        // Paths given before keep a number, now among the system's ports.
        const QStringList paths = m_addedPaths;
        m_addedPaths.clear();
        for (const QString &path : paths) {
            PortRef ignored;
            resolvePort(path, ignored);
        }
        m_io.reset();   // the routines are made from the map
    }
    return m_map;
}

Failure Session::resolvePort(const QString &spec, PortRef &out)
{
    const QString s = spec.trimmed();
    bool isNumber = false;
    int number = s.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) ? s.mid(3).toInt(&isNumber)
                                                                         : s.toInt(&isNumber);
    if (isNumber) {
        // A number the user's own map does not hold may be a system port.
        if (!userPorts().contains(number))
            portMap();
        if (!m_map.contains(number))
            return {kPortFailed, QStringLiteral("COM%1: no such port in the port map (ktctl ports lists them)").arg(number)};
        out = {number, m_map.device(number).path};
        return {};
    }
    // A device path: the port map's number for it, or a free one. The
    // system is not asked: the path says which device.
    userPorts();
    const QString wanted = Canonical(s);
    for (int n : m_map.numbers()) {
        if (Canonical(m_map.device(n).path) == wanted) {
            out = {n, s, true};
            return {};
        }
    }
    if (LooksLikeNetPort(s)) {
        if (!ParseNetPort(s).valid())
            return {kUsage, QStringLiteral("%1: a serial server is named tcp://HOST:PORT or rfc2217://HOST:PORT").arg(s)};
    } else if (!QFileInfo::exists(s)) {
        return {kPortFailed, QStringLiteral("%1: no such device").arg(s)};
    }
    for (number = 1; number <= kMaxPortNumber && m_map.contains(number); ++number) {
    }
    if (number > kMaxPortNumber)
        return {kPortFailed, QStringLiteral("%1: no free port number").arg(s)};
    PortDevice d;
    d.path = s;
    m_map.set(number, d);
    if (m_holds != MapHolds::Everything)
        m_addedPaths << s;
    m_io.reset();   // the routines are made from the map
    out = {number, s, true};
    return {};
}

void Session::traceFrames(link::Line &l)
{
    if (!m_options.verbose)
        return;
    // One line for each frame (the pieces as they arrive are gathered by
    // the judge into the frames it names), stamped in milliseconds on the
    // layer's clock.
    QObject::connect(&l, &link::Line::lineEvent, &l, [this](const link::LineEvent &e) {
        const QString port = m_port.name();
        const QString at = QString::number(double(e.atUs) / 1000.0, 'f', 1);
        QString text;
        switch (e.kind) {
        case link::LineEvent::Received:
        case link::LineEvent::Lapsed: return;
        case link::LineEvent::Sent: text = QStringLiteral("> ") + GetHEXString(e.bytes); break;
        case link::LineEvent::RateChanged:
            // Said when an open line moves to another rate, not at the
            // first open (the command line named the rate).
            if (m_rate == 0 || e.rate == m_rate)
                return;
            text = QStringLiteral("rate now %1").arg(e.rate);
            break;
        case link::LineEvent::Lost: text = QStringLiteral("lost: ") + e.note; break;
        case link::LineEvent::Judged: text = QStringLiteral("< ") + GetHEXString(e.bytes); break;
        case link::LineEvent::Late:
            text = QStringLiteral("< ") + GetHEXString(e.bytes) + QStringLiteral(" (late answer, taken by no one)");
            break;
        case link::LineEvent::Unasked:
        case link::LineEvent::Dropped:
            text = QStringLiteral("< ") + GetHEXString(e.bytes) + QStringLiteral(" (")
                   + QString::fromLatin1(link::EventName(e.kind));
            if (!e.note.isEmpty())
                text += QStringLiteral(": ") + e.note;
            text += QLatin1Char(')');
            break;
        }
        Say(QStringLiteral("%1 %2  [%3 ms]").arg(port, text, at));
    });
}

std::shared_ptr<PortRoutines> Session::io()
{
    // The serial layer words a refused open as it happens: in English only
    // if the catalogue is in by then (a report asked for in Chinese is made
    // without it).
    if (!m_options.chinese)
        commission::UseEnglish();
    if (!m_io)
        m_io = std::make_shared<PortRoutines>(m_map);
    return m_io;
}

link::Line &Session::lineOnRoutines()
{
    if (m_line && m_line->io() == io().get())
        return *m_line;
    m_line = std::make_unique<link::Line>(io());
    // The tool is the line's only reader: frames between requests are
    // judged as they come, which teaches the module's own sending.
    m_line->setLayerOnly();
    link::Timing t;
    t.timeoutMs = m_options.timeoutMs;
    t.retries = m_options.retries;
    m_line->setTiming(t);
    traceFrames(*m_line);
    QObject::connect(m_line.get(), &link::Line::lineEvent, m_line.get(),
                     [this](const link::LineEvent &e) { m_stats.add(e); });
    return *m_line;
}

Failure Session::open(const PortRef &port, qint32 rate)
{
    if (m_line)
        m_line->close();
    link::Line &line = lineOnRoutines();
    m_port = port;
    // The tool has nothing else to do meanwhile: it waits where the window
    // goes on, on the same open.
    qint32 result = -1;
    QEventLoop loop;
    line.open(port.number, rate, [&](qint32 r) {
        result = r;
        loop.quit();
    });
    if (result < 0)
        loop.exec();
    if (result == cComm::BadRate)
        return {kUsage, QStringLiteral("%1 is not a rate the port takes").arg(rate)};
    if (result != cComm::Opened)
        return {kPortFailed, OpenFailureText(port, line.comm()->LastOpenError())};
    m_rate = rate;
    return {};
}

Failure Session::setRate(qint32 rate)
{
    if (!m_line || !m_line->isOpen())
        return open(m_port, rate);
    Failure failure;
    bool over = false;
    QEventLoop loop;
    changeRate(rate, [&](const Failure &f) {
        failure = f;
        over = true;
        loop.quit();
    });
    if (!over)
        loop.exec();
    return failure;
}

void Session::changeRate(qint32 rate, std::function<void(const Failure &)> done)
{
    // Closed and opened again at the new rate, by the line's one path for a
    // rate change; whether the line echoes what it sends stays learnt.
    const bool echoes = m_line->link()->lineEchoes();
    m_line->changeRate(rate, [this, rate, echoes, done = std::move(done)](bool opened) {
        if (!opened) {
            done({kPortFailed, OpenFailureText(m_port, m_line->comm()->LastOpenError())});
            return;
        }
        m_rate = rate;
        m_line->link()->setLineEchoes(echoes);
        done({});
    });
}

Failure Session::connect()
{
    QVector<PortRef> ports;
    if (!m_options.port.isEmpty()) {
        PortRef p;
        if (Failure f = resolvePort(m_options.port, p))
            return f;
        if (m_options.baud > 0)
            return open(p, m_options.baud);
        ports << p;
    } else {
        for (int n : portMap().numbers())
            ports << PortRef{n, m_map.device(n).path};
        if (ports.isEmpty())
            return {kPortFailed, QStringLiteral("no serial ports: give --port, or set KTSETUP_PORTS")};
    }
    const QVector<qint32> rates = m_options.baud > 0 ? QVector<qint32>{m_options.baud} : ScanRates();
    const QVector<ScanResult> found = Scan(*this, ports, rates, true);
    bool anyOpened = false;
    QString lastOpenError;
    for (const ScanResult &r : found) {
        anyOpened = anyOpened || r.opened;
        if (!r.opened)
            lastOpenError = r.openError;
        if (r.rate > 0) {
            if (m_options.verbose || ports.size() > 1)
                Say(QStringLiteral("found the module on %1 (%2) at %3").arg(r.port.name(), r.port.device).arg(r.rate));
            return open(r.port, r.rate);
        }
    }
    if (!anyOpened)
        return {kPortFailed, lastOpenError};
    return {kNoAnswer, ports.size() == 1 ? QStringLiteral("%1: no module answered at any rate").arg(ports[0].name())
                                         : QStringLiteral("no module answered on any port at any rate")};
}

Failure Session::answerFailure(const Answer &a, const QString &what) const
{
    QString text = QStringLiteral("%1: %2: %3").arg(m_port.name(), what, commission::DescribeAnswer(a));
    if (LooksLikeSeveralAnswering(m_lastRequest, a))
        text += QStringLiteral(" (%1)").arg(SeveralAnsweringHint());
    switch (a.outcome) {
    case Outcome::Done:
        return {};
    case Outcome::Exception:
    case Outcome::Differs:
        return {kRefused, text};
    case Outcome::NoAnswer:
    case Outcome::Corrupt:
        return {kNoAnswer, text};
    case Outcome::PortError:
        return {kPortFailed, text};
    }
    return {kNoAnswer, text};
}

int Session::InputPosition(const QVector<Setting> &values)
{
    for (const Setting &s : values)
        if (s.reg->address == reg::kInput)
            return (s.raw & 0xFF) < SensorEntries().size() ? (s.raw & 0xFF) : -2;
    return -1;
}

void Session::run(commission::Job &job, const Seen &seen)
{
    m_reopenFailure = {};
    // Stepped by the runner the window's tools use, in one turn of the line
    // asked through its queue; the tool has nothing else to do meanwhile and
    // waits here for the job's end.
    QEventLoop loop;
    commission::Runner runner(m_line->link(), [this](qint32 rate, commission::Runner::Opened opened) {
        // The echo came at the old rate; the module talks at the new one now.
        changeRate(rate, [this, opened = std::move(opened)](const Failure &f) {
            m_reopenFailure = f;
            opened(!f);
        });
    });
    runner.setStation(m_station);
    QObject::connect(&runner, &commission::Runner::stationFollowed, &runner, [this](int station) {
        // The module answers at its new address from now on: follow it.
        m_station = station;
        Say(QStringLiteral("ktctl: %1: now addressing station %2").arg(m_port.name()).arg(m_station));
    });
    QObject::connect(&runner, &commission::Runner::taken, &runner,
                     [this, &runner, &seen](const Request &request, const Answer &answer) {
                         m_lastRequest = request;
                         if (seen && !seen(request, answer))
                             runner.stop();
                     });
    QObject::connect(&runner, &commission::Runner::finished, &loop, &QEventLoop::quit);
    m_line->take(link::Line::Policy::OnLength, [&runner, &job] { runner.run(&job); });
    loop.exec();
    m_line->give();
}

Failure Session::readRegisters(const QVector<const RegisterInfo *> &regs, QVector<Setting> &values)
{
    // The same plan and the same fallback as the window's read of
    // everything, step by step on this port.
    commission::ReadJob job(regs, &m_merged, m_port.device);
    run(job);
    values += job.values();
    std::sort(values.begin(), values.end(), [](const Setting &a, const Setting &b) { return a.reg < b.reg; });
    if (!job.failures().isEmpty()) {
        const commission::ReadFailure &f = job.failures().first();
        const Request &r = f.request;
        const QString what = r.word > 1 ? QStringLiteral("reading registers %1-%2")
                                              .arg(r.address, 4, 16, QLatin1Char('0'))
                                              .arg(r.address + r.word - 1, 4, 16, QLatin1Char('0'))
                                        : QString::fromUtf8(RegisterAt(r.address).name);
        return answerFailure(f.answer, what);
    }
    return {};
}

Failure Session::changeFailure(const commission::ChangeResult &r, const Answer &last) const
{
    using commission::ChangeResult;
    const RegisterInfo &reg = *r.change.reg;
    const QString name = QString::fromUtf8(reg.name);
    // The last answer is the one that settled the change: its write's or
    // its read-back's.
    const QString what = m_lastRequest.isRead() ? QStringLiteral("reading %1 back").arg(name)
                                                : QStringLiteral("writing %1").arg(name);
    switch (r.status) {
    case ChangeResult::Verified:
        return {};
    case ChangeResult::Mismatch:
        return {kRefused, QStringLiteral("%1: verification failed: %2 reads back %3, not %4")
                              .arg(m_port.name(), name, ValueText(reg, r.readBack), ValueText(reg, r.change.wanted))};
    case ChangeResult::NoReadBack: {
        Failure f = answerFailure(last, what);
        if (reg.address == reg::kBaud && f.code == kNoAnswer)
            f = {kRefused, QStringLiteral("%1: verification failed: no contact at %2 after the rate change (%3)")
                               .arg(m_port.name())
                               .arg(m_rate)
                               .arg(commission::DescribeAnswer(last))};
        return f ? f : Failure{kNoAnswer, QStringLiteral("%1: %2: no value").arg(m_port.name(), what)};
    }
    case ChangeResult::PortFailed:
        if (m_reopenFailure)
            return m_reopenFailure;
        [[fallthrough]];
    case ChangeResult::Refused:
    case ChangeResult::Unconfirmed:
    case ChangeResult::NoAnswer:
    case ChangeResult::NotSent:
    case ChangeResult::Pending:
        break;
    }
    const Failure f = answerFailure(last, what);
    return f ? f : Failure{kNoAnswer, QStringLiteral("%1: %2: not confirmed").arg(m_port.name(), what)};
}

Failure Session::writeChanges(const QVector<SettingChange> &changes, const Settled &each)
{
    commission::ApplyJob job(changes);
    Answer last;
    Failure first;
    qsizetype told = 0;
    // Tells the changes the job has settled so far; false at the first
    // that failed, which ends the job.
    const auto tell = [&]() {
        const QVector<commission::ChangeResult> &results = job.results();
        for (; told < results.size() && results.at(told).status != commission::ChangeResult::Pending; ++told) {
            const Failure f = changeFailure(results.at(told), last);
            if (each)
                each(results.at(told).change, f);
            if (f) {
                first = f;
                ++told;
                return false;
            }
        }
        return true;
    };
    run(job, [&](const Request &, const Answer &a) {
        last = a;
        return tell();
    });
    if (!first)
        tell();   // a failed reopen settles its change without an answer
    return first;
}

Failure RegistersNamed(const QStringList &names, QVector<const RegisterInfo *> &out)
{
    for (const QString &n : names) {
        const RegisterInfo *r = FindRegister(n);
        if (!r)
            return {kUsage, QStringLiteral("unknown name \"%1\" (names are %2)").arg(n, RegisterNames().join(QStringLiteral(", ")))};
        if (!out.contains(r))
            out << r;
    }
    return {};
}

// ---- scan ----

QVector<qint32> ScanRates() { return FastScanRates(); }

QVector<ScanResult> Scan(Session &session, const QVector<PortRef> &ports, const QVector<qint32> &rates,
                         bool untilFirst)
{
    QVector<int> numbers;
    for (const PortRef &p : ports)
        numbers << p.number;
    FastScan scan(session.io(), numbers, rates, session.options().timeoutMs);
    if (session.options().verbose) {
        // One line per frame, as for a single port: each port's pieces are
        // gathered until its probe is judged or its next probe goes out.
        auto pending = std::make_shared<QMap<int, std::pair<qint32, QByteArray>>>();
        const auto flush = [pending](int port) {
            const auto it = pending->find(port);
            if (it == pending->end())
                return;
            Say(QStringLiteral("COM%1 @%2 < %3").arg(port).arg(it->first).arg(GetHEXString(it->second)));
            pending->erase(it);
        };
        QObject::connect(&scan, &FastScan::sent, &scan, [flush](int port, qint32 rate, const QByteArray &f) {
            flush(port);
            Say(QStringLiteral("COM%1 @%2 > %3").arg(port).arg(rate).arg(GetHEXString(f)));
        });
        QObject::connect(&scan, &FastScan::received, &scan, [pending](int port, qint32 rate, const QByteArray &f) {
            auto &p = (*pending)[port];
            p.first = rate;
            p.second += f;
        });
        QObject::connect(&scan, &FastScan::probed, &scan, [flush](int port, qint32, const link::Answer &) { flush(port); });
        QObject::connect(&scan, &FastScan::finished, &scan, [pending, flush] {
            for (int port : pending->keys())
                flush(port);
        });
    }
    QObject::connect(&scan, &FastScan::fixedRate, &scan, [&session](int port, qint32 rate) {
        Say(QStringLiteral("COM%1 (%2): the rate is set on the server and cannot be changed from here; probed at %3 only")
                .arg(port)
                .arg(session.portMap().device(port).path)
                .arg(rate));
    });
    QEventLoop loop;
    scan.setStopAtFirst(untilFirst);
    scan.setRateMemory(RateMemory::InSettings());
    QObject::connect(&scan, &FastScan::finished, &loop, &QEventLoop::quit);
    scan.start();
    if (scan.running())
        loop.exec();
    QVector<ScanResult> results(ports.size());
    for (int i = 0; i < ports.size(); ++i) {
        const FastScanPort &f = scan.results().at(i);
        ScanResult &r = results[i];
        r.port = ports[i];
        r.opened = f.opened;
        if (!f.opened && !f.openReason.isEmpty())
            r.openError = OpenFailureText(ports[i], f.openReason);
        r.rate = f.rate;
        r.answer = f.answer;
        r.inputPosition = f.inputPosition;
        r.tried = f.tried;
        r.stopped = f.stopped;
        if (f.stopped)
            r.tried << QStringLiteral("stopped: a module answered elsewhere");
    }
    return results;
}

} // namespace ktctl
