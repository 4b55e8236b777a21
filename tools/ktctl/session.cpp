#include "session.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "codec/codec.h"
#include "protocol/fields.h"
#include "serial/ratetable.h"

using namespace kt;
using kt::link::Answer;
using kt::link::Outcome;
using kt::link::Request;

namespace ktctl {

namespace {

// The scan's allowance for the module's turnaround. The module answers
// within a few milliseconds and a USB adapter adds up to its 16 ms latency
// timer; 50 ms covers both with room, where the full 100 ms bound of single
// requests would make a silent port cost 1.8 s over the ten rates instead
// of 1.3 s. --timeout lengthens it for a slower module.
constexpr int kScanTurnaroundMs = 50;

QString Canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

} // namespace

void Say(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void Print(const QString &text)
{
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

void PrintJson(const QJsonValue &value)
{
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    std::fprintf(stdout, "%s\n", doc.toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

Session::Session(const Options &options)
    // Only the port list shows what the system knows of each device.
    : m_options(options),
      m_map(PortMap::fromEnvironment(options.command == QLatin1String("ports") ? PortMap::Details::Read
                                                                               : PortMap::Details::Skip))
{
}

Failure Session::resolvePort(const QString &spec, PortRef &out)
{
    const QString s = spec.trimmed();
    bool isNumber = false;
    int number = s.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) ? s.mid(3).toInt(&isNumber)
                                                                         : s.toInt(&isNumber);
    if (isNumber) {
        if (!m_map.contains(number))
            return {kPortFailed, QStringLiteral("COM%1: no such port in the port map (ktctl ports lists them)").arg(number)};
        out = {number, m_map.device(number).path};
        return {};
    }
    // A device path: the port map's number for it, or a free one.
    const QString wanted = Canonical(s);
    for (int n : m_map.numbers()) {
        if (Canonical(m_map.device(n).path) == wanted) {
            out = {n, m_map.device(n).path};
            return {};
        }
    }
    if (!QFileInfo::exists(s))
        return {kPortFailed, QStringLiteral("%1: no such device").arg(s)};
    for (number = 1; number <= kMaxPortNumber && m_map.contains(number); ++number) {
    }
    if (number > kMaxPortNumber)
        return {kPortFailed, QStringLiteral("%1: no free port number").arg(s)};
    PortDevice d;
    d.path = s;
    m_map.set(number, d);
    m_io.reset();   // the routines are made from the map
    out = {number, s};
    return {};
}

void Session::traceFrames(link::Link &l, const QString &port)
{
    if (!m_options.verbose)
        return;
    QObject::connect(&l, &link::Link::sent, &l, [port](const QByteArray &f) { Say(port + QStringLiteral(" > ") + GetHEXString(f)); });
    QObject::connect(&l, &link::Link::received, &l, [port](const QByteArray &f) { Say(port + QStringLiteral(" < ") + GetHEXString(f)); });
    QObject::connect(&l, &link::Link::drained, &l, [port](const QByteArray &f) {
        Say(port + QStringLiteral(" stray bytes dropped: ") + GetHEXString(f));
    });
}

std::shared_ptr<QtSerialIo> Session::io()
{
    if (!m_io)
        m_io = std::make_shared<QtSerialIo>(m_map);
    return m_io;
}

Failure Session::open(const PortRef &port, qint32 rate)
{
    m_link.reset();
    m_comm.reset();
    m_comm = std::make_unique<cComm>(io());
    const qint32 r = m_comm->OpenComm(port.number, rate);
    if (r == cComm::BadRate)
        return {kUsage, QStringLiteral("%1 is not a rate the port takes").arg(rate)};
    if (r != cComm::Opened)
        return {kPortFailed, QStringLiteral("%1: %2").arg(port.name(), describeOpenFailureEnglish(port.device))};
    m_port = port;
    m_rate = rate;
    m_link = std::make_unique<link::Link>(io().get(), port.number);
    link::Timing t;
    t.timeoutMs = m_options.timeoutMs;
    t.retries = m_options.retries;
    m_link->setTiming(t);
    traceFrames(*m_link, port.name());
    return {};
}

Failure Session::setRate(qint32 rate)
{
    // Closed and opened again at the new rate, by the connection's one
    // open routine; what the link learnt of the line stays.
    const bool echoes = m_link && m_link->lineEchoes();
    const PortRef port = m_port;
    if (Failure f = open(port, rate))
        return f;
    m_link->setLineEchoes(echoes);
    return {};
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
        for (int n : m_map.numbers())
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

Answer Session::call(const Request &request)
{
    QEventLoop loop;
    Answer answer;
    const auto c = QObject::connect(m_link.get(), &link::Link::finished, &loop, [&](const Answer &a) {
        answer = a;
        loop.quit();
    });
    if (m_link->start(request))
        loop.exec();
    QObject::disconnect(c);
    return answer;
}

Failure Session::answerFailure(const Answer &a, const QString &what) const
{
    const QString text = QStringLiteral("%1: %2: %3").arg(m_port.name(), what, link::DescribeFailure(a));
    switch (a.outcome) {
    case Outcome::Done:
        return {};
    case Outcome::Exception:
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

Failure Session::readRegisters(const QVector<const RegisterInfo *> &regs, QVector<Setting> &values)
{
    QVector<const RegisterInfo *> block, single;
    for (const RegisterInfo *r : regs)
        (InBlock(r->address) ? block : single) << r;
    if (block.size() >= 2) {
        const Answer a = call(Request::read(kBlockFirst, kBlockCount));
        if (Failure f = answerFailure(a, QStringLiteral("reading registers 0000-0004")))
            return f;
        for (const RegisterInfo *r : block)
            values << Setting{r, a.values.at(r->address - kBlockFirst)};
    } else {
        single = block + single;
    }
    for (const RegisterInfo *r : single) {
        const Answer a = call(Request::read(r->address, 1));
        if (Failure f = answerFailure(a, QString::fromUtf8(r->name)))
            return f;
        values << Setting{r, a.values.at(0)};
    }
    // Table order, whatever the requests' order.
    std::sort(values.begin(), values.end(), [](const Setting &a, const Setting &b) { return a.reg < b.reg; });
    return {};
}

Failure Session::writeVerified(const Setting &setting)
{
    const RegisterInfo &r = *setting.reg;
    const QString name = QString::fromUtf8(r.name);
    Answer a = call(Request::write(r.address, setting.raw));
    if (Failure f = answerFailure(a, QStringLiteral("writing %1").arg(name)))
        return f;
    if (r.address == reg::kBaud) {
        // The echo came at the old rate; the module talks at the new one now.
        const qint32 rate = ModuleRates().at(setting.raw);
        if (Failure f = setRate(rate))
            return f;
    }
    a = call(Request::read(r.address, 1));
    if (a.outcome != Outcome::Done) {
        Failure f = answerFailure(a, QStringLiteral("reading %1 back").arg(name));
        if (r.address == reg::kBaud && f.code == kNoAnswer)
            f = {kRefused, QStringLiteral("%1: verification failed: no contact at %2 after the rate change (%3)")
                               .arg(m_port.name())
                               .arg(m_rate)
                               .arg(link::DescribeFailure(a))};
        return f;
    }
    if (a.values.at(0) != setting.raw)
        return {kRefused, QStringLiteral("%1: verification failed: %2 reads back %3, not %4")
                              .arg(m_port.name(), name, ValueText(r, a.values.at(0)), ValueText(r, setting.raw))};
    return {};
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

QVector<qint32> ScanRates()
{
    return {9600, 19200, 38400, 115200, 57600, 4800, 2400, 1200, 600, 300};
}

namespace {

// One port of a scan: opens it, tries the rates in turn and stops at the
// first real answer; then reads the input type so the live value can be scaled.
class Prober : public QObject
{
public:
    Prober(Session &session, ScanResult &result, const QVector<qint32> &rates, std::function<void()> done)
        : m_session(session), m_result(result), m_rates(rates), m_done(std::move(done)),
          m_comm(session.io())
    {
    }

    void start() { next(); }
    bool finished() const { return m_finished; }

private:
    void next()
    {
        m_link.reset();
        // Only its own port: the connection closes the number it last
        // used, and another prober's port may carry that number.
        if (m_comm.PortOpen())
            m_comm.CloseComm();
        while (m_index < m_rates.size()) {
            const qint32 rate = m_rates[m_index++];
            const qint32 r = m_comm.OpenComm(m_result.port.number, rate);
            if (r == cComm::Opened) {
                m_result.opened = true;
                probe(rate);
                return;
            }
            if (r == cComm::Refused && !m_result.opened) {
                m_result.openError = QStringLiteral("%1: %2").arg(m_result.port.name(),
                                                                   describeOpenFailureEnglish(m_result.port.device));
                break;   // the device cannot be opened at all
            }
            m_result.tried << QStringLiteral("%1: refused by the port").arg(rate);
        }
        finish();
    }

    void probe(qint32 rate)
    {
        m_link = std::make_unique<link::Link>(m_comm.io(), m_result.port.number);
        link::Timing t;
        t.turnaroundMs = kScanTurnaroundMs;
        t.timeoutMs = m_session.options().timeoutMs;
        t.retries = 0;
        m_link->setTiming(t);
        if (m_session.options().verbose) {
            const QString port = m_result.port.name();
            QObject::connect(m_link.get(), &link::Link::sent, this, [port, rate](const QByteArray &f) {
                Say(QStringLiteral("%1 @%2 > %3").arg(port).arg(rate).arg(GetHEXString(f)));
            });
            QObject::connect(m_link.get(), &link::Link::received, this, [port, rate](const QByteArray &f) {
                Say(QStringLiteral("%1 @%2 < %3").arg(port).arg(rate).arg(GetHEXString(f)));
            });
        }
        QObject::connect(m_link.get(), &link::Link::finished, this, [this, rate](const Answer &a) {
            if (a.outcome == Outcome::Done || a.outcome == Outcome::Exception) {
                m_result.rate = rate;
                m_result.answer = a;
                m_result.tried << QStringLiteral("%1: answered").arg(rate);
                if (a.outcome == Outcome::Done)
                    readInput();
                else
                    finish();
                return;
            }
            m_result.tried << QStringLiteral("%1: %2").arg(rate).arg(link::DescribeFailure(a));
            if (a.outcome == Outcome::PortError) {
                finish();
                return;
            }
            next();
        });
        m_link->start(Request::read(kBlockFirst, kBlockCount));
    }

    void readInput()
    {
        m_link->disconnect(this);
        QObject::connect(m_link.get(), &link::Link::finished, this, [this](const Answer &a) {
            if (a.outcome == Outcome::Done && (a.values.at(0) & 0xFF) < SensorEntries().size())
                m_result.inputPosition = a.values.at(0) & 0xFF;
            finish();
        });
        m_link->start(Request::read(reg::kInput, 1));
    }

    void finish()
    {
        m_finished = true;
        m_link.reset();
        if (m_comm.PortOpen())
            m_comm.CloseComm();
        m_done();
    }

    Session &m_session;
    ScanResult &m_result;
    QVector<qint32> m_rates;
    std::function<void()> m_done;
    cComm m_comm;
    std::unique_ptr<link::Link> m_link;
    int m_index = 0;
    bool m_finished = false;
};

} // namespace

QVector<ScanResult> Scan(Session &session, const QVector<PortRef> &ports, const QVector<qint32> &rates,
                         bool untilFirst)
{
    QVector<ScanResult> results(ports.size());
    for (int i = 0; i < ports.size(); ++i)
        results[i].port = ports[i];
    QEventLoop loop;
    int left = int(ports.size());
    std::vector<std::unique_ptr<Prober>> probers;
    for (int i = 0; i < ports.size(); ++i)
        probers.push_back(std::make_unique<Prober>(session, results[i], rates, [&, i] {
            const bool found = results[i].rate > 0;
            if (--left == 0 || (untilFirst && found))
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        }));
    // Every port starts at once: they are independent lines.
    for (auto &p : probers)
        p->start();
    const auto anyFound = [&] {
        return std::any_of(results.begin(), results.end(), [](const ScanResult &r) { return r.rate > 0; });
    };
    if (left > 0 && !(untilFirst && anyFound()))
        loop.exec();
    // Ports still probing are left (their ports closed as the probers go).
    for (int i = 0; i < ports.size(); ++i)
        if (!probers[size_t(i)]->finished()) {
            results[i].stopped = true;
            results[i].tried << QStringLiteral("stopped: a module answered elsewhere");
        }
    probers.clear();
    return results;
}

} // namespace ktctl
