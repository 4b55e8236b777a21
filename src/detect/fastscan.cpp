#include "detect/fastscan.h"

#include <QMetaObject>
#include <QTimer>

#include "commission/texts.h"
#include "protocol/fields.h"
#include "protocol/registers.h"
#include "serial/cComm.h"
#include "serial/netport.h"
#include "serial/sio.h"
#include "serial/usersettings.h"

#include <QSettings>

namespace kt {

QVector<qint32> FastScanRates()
{
    return {9600, 19200, 38400, 115200, 57600, 4800, 2400, 1200, 600, 300};
}

QVector<qint32> RatesFirst(QVector<qint32> rates, qint32 first)
{
    const qsizetype i = rates.indexOf(first);
    if (i > 0) {
        rates.remove(i);
        rates.prepend(first);
    }
    return rates;
}

namespace {
constexpr char kLastRatesGroup[] = "LastRates";
// A device path as one settings key: '/' and '\\' would make groups.
QString RateKey(const QString &device)
{
    return QString::fromLatin1(device.toUtf8().toPercentEncoding());
}
} // namespace

RateMemory RateMemory::InSettings()
{
    return {[](const QString &device) {
                QSettings s = UserSettings();
                s.beginGroup(QLatin1String(kLastRatesGroup));
                return s.value(RateKey(device)).toInt();
            },
            [](const QString &device, qint32 rate) {
                QSettings s = UserSettings();
                s.beginGroup(QLatin1String(kLastRatesGroup));
                s.setValue(RateKey(device), rate);
            }};
}

RateMemory RateMemory::None()
{
    return {[](const QString &) { return 0; }, [](const QString &, qint32) {}};
}

// One port of a scan: opens it, tries the rates in turn and stops at the
// first real answer; then reads the input type.
class FastScan::Prober : public QObject
{
    // How long a stopped port's open under way is waited for before it is
    // given up: a device answers its open in a few milliseconds.
    static constexpr int kOpenSettleMs = 200;

public:
    Prober(FastScan &scan, int index) : m_scan(scan), m_index(index), m_comm(std::make_unique<cComm>(scan.m_io))
    {
        m_device = m_comm->io()->sio_device(result().number);
        m_rates = RatesFirst(m_scan.m_rates, m_scan.m_memory.recall(m_device));
    }

    void start() { next(); }

    void stop()
    {
        if (!m_done)
            result().stopped = true;
        if (m_link)
            m_link->cancel();
        finish();
    }

private:
    FastScanPort &result() { return m_scan.m_results[m_index]; }

    void next()
    {
        m_link.reset();
        if (m_rateIndex >= m_rates.size()) {
            finish();
            return;
        }
        if (m_rateIndex == 0 && !PortSetsRate(m_device)) {
            // A raw TCP server's port runs at the rate set on the server:
            // asking for another changes nothing on the line, so one probe
            // tells all there is.
            m_oneRate = true;
            result().tried << QStringLiteral("the rate is set on the server: %1 only").arg(m_rates.first());
            emit m_scan.fixedRate(result().number, m_rates.first());
        } else if (m_oneRate) {
            finish();
            return;
        }
        const qint32 rate = m_rates[m_rateIndex++];
        // Opened once; from then on only the rate changes. Only its own
        // port is ever closed: the connection closes the number it last
        // used, and another prober's port may carry that number. The open
        // does not wait for the device: the other ports' probes (and the
        // window) go on while a slow one answers it.
        if (m_comm->PortOpen()) {
            atRate(rate, m_comm->SetRate(rate));
            return;
        }
        m_comm->OpenCommLater(result().number, rate, [this, rate](qint32 r) { atRate(rate, r); });
    }

    // The port's open, or its move to `rate`, ended with `r`.
    void atRate(qint32 rate, qint32 r)
    {
        if (m_done) {
            // Stopped while the device answered its open: now it is free
            // to close.
            if (m_releaseWhenOpened)
                release();
            return;
        }
        if (r == cComm::Opened) {
            result().opened = true;
            probe(rate);
            return;
        }
        if (r == cComm::Refused && !result().opened) {
            result().openReason = m_comm->LastOpenError();
            emit m_scan.refused(result().number, rate, result().openReason);
            finish();   // the device cannot be opened at all
            return;
        }
        result().tried << QStringLiteral("%1: refused by the port").arg(rate);
        emit m_scan.refused(result().number, rate, m_comm->LastOpenError());
        if (!m_done)
            next();
    }

    void probe(qint32 rate)
    {
        const int port = result().number;
        m_link = std::make_unique<link::Link>(m_comm->io(), port);
        link::Timing t;
        t.turnaroundMs = kFastScanTurnaroundMs;
        t.timeoutMs = m_scan.m_timeoutMs;
        t.retries = 0;
        m_link->setTiming(t);
        connect(m_link.get(), &link::Link::sent, this, [this, port, rate](const QByteArray &f) { emit m_scan.sent(port, rate, f); });
        connect(m_link.get(), &link::Link::received, this,
                [this, port, rate](const QByteArray &f) { emit m_scan.received(port, rate, f); });
        connect(m_link.get(), &link::Link::finished, this, [this, port, rate](const link::Answer &a) {
            const bool answered = a.outcome == link::Outcome::Done || a.outcome == link::Outcome::Exception;
            result().tried << (answered ? QStringLiteral("%1: answered").arg(rate)
                                        : QStringLiteral("%1: %2").arg(rate).arg(commission::DescribeAnswer(a)));
            if (answered) {
                result().rate = rate;
                result().answer = a;
                m_scan.m_memory.keep(m_device, rate);
            }
            emit m_scan.probed(port, rate, a);
            if (m_done)
                return;   // stopped from a receiver
            if (answered) {
                if (a.outcome == link::Outcome::Done)
                    readInput();
                else
                    finish();
                return;
            }
            if (a.outcome == link::Outcome::PortError) {
                finish();
                return;
            }
            next();
        });
        m_link->start(link::Request::read(kBlockFirst, kBlockCount));
    }

    void readInput()
    {
        m_link->disconnect(this);
        connect(m_link.get(), &link::Link::finished, this, [this](const link::Answer &a) {
            if (a.outcome == link::Outcome::Done && (a.values.at(0) & 0xFF) < SensorEntries().size())
                result().inputPosition = a.values.at(0) & 0xFF;
            finish();
        });
        m_link->start(link::Request::read(reg::kInput, 1));
    }

    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        m_link.reset();
        // An open still under way is let run to its end for a moment and
        // closed then: the device is held until its open has returned, and
        // the scan should not end (the window then opening the port at
        // once) before its ports are free. One stuck in its open is given
        // up after that moment and left to its thread.
        if (m_comm->Opening()) {
            m_releaseWhenOpened = true;
            QTimer::singleShot(kOpenSettleMs, this, [this] {
                if (m_releaseWhenOpened)
                    release();
            });
            return;
        }
        release();
    }

    void release()
    {
        m_releaseWhenOpened = false;
        if (m_comm->PortOpen() || m_comm->Opening())
            m_comm->CloseComm();
        // The connection closes its port number once more when it goes; it
        // goes now, while the number is still this prober's, not when the
        // scan is dropped and the port may already be someone else's.
        m_comm.reset();
        result().done = true;
        // From the event loop: a receiver may stop the whole scan.
        QMetaObject::invokeMethod(&m_scan, [s = &m_scan] { s->proberDone(); }, Qt::QueuedConnection);
    }

    FastScan &m_scan;
    int m_index;
    std::unique_ptr<cComm> m_comm;   // none once the probing has ended
    QString m_device;
    QVector<qint32> m_rates;   // the scan's, the one last found here first
    std::unique_ptr<link::Link> m_link;
    int m_rateIndex = 0;
    bool m_oneRate = false;
    bool m_done = false;
    bool m_releaseWhenOpened = false;   // done, but its open has not returned yet
};

FastScan::FastScan(std::shared_ptr<SerialIo> io, const QVector<int> &ports, const QVector<qint32> &rates,
                   int timeoutMs, QObject *parent)
    : QObject(parent), m_io(std::move(io)), m_rates(rates), m_timeoutMs(timeoutMs)
{
    for (int p : ports) {
        FastScanPort r;
        r.number = p;
        m_results << r;
    }
}

FastScan::~FastScan() = default;

void FastScan::start()
{
    if (m_running)
        return;
    m_running = true;
    m_left = int(m_results.size());
    m_probers.clear();
    for (int i = 0; i < m_results.size(); ++i)
        m_probers.push_back(std::make_unique<Prober>(*this, i));
    if (m_probers.empty()) {
        QMetaObject::invokeMethod(this, [this] { proberDone(); }, Qt::QueuedConnection);
        m_left = 1;
        return;
    }
    // Every port starts at once: they are independent lines.
    for (auto &p : m_probers)
        p->start();
}

void FastScan::stop()
{
    for (auto &p : m_probers)
        p->stop();
}

const FastScanPort *FastScan::found() const
{
    for (const FastScanPort &r : m_results)
        if (r.rate > 0)
            return &r;
    return nullptr;
}

void FastScan::proberDone()
{
    if (!m_running)
        return;
    if (m_stopAtFirst && found())
        stop();
    if (--m_left > 0)
        return;
    m_running = false;
    emit finished();
}

} // namespace kt
