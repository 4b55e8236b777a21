#pragma once
// A scripted stand-in for the serial routines, and a clock the test drives.
#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

#include "serial/ratetable.h"
#include "serial/sio.h"
#include "serial/tickcount.h"

namespace kt::test {

struct FakeClock {
    quint32 now = 0;
    void advance(quint32 ms) { now += ms; }
    TickSource source() { return [this] { return now; }; }
};

class FakeSerialIo : public SerialIo
{
public:
    struct Port {
        bool present = true;        // device exists
        bool openable = true;       // sio_open succeeds
        bool modemLines = true;     // false: DTR/RTS fail (a real failure)
        int failIoctl = 0;          // sio_ioctl result when not 0
        bool open = false;
        int baud = 0;               // bits per second set by sio_ioctl
        int reportedBaud = -1;      // >= 0: what sio_getbaud says instead
        int writeTimeout = 100;
        QByteArray incoming;        // bytes the next reads hand out
        int readError = 0;          // < 0: sio_read fails with it
        QVector<QByteArray> writes; // frames written
        QVector<int> writeTimeouts; // timeout in force at each write
        int opens = 0;
        // When not openable: what a probe finds, and why.
        PortProbe::State refusal = PortProbe::Busy;
        QString refusalReason = QStringLiteral("busy");
        // Called after each write with the frame: lets a test answer.
        std::function<void(const QByteArray &)> onWrite;
        // Readiness notice set through sio_notify; false: sio_notify is
        // refused, as routines that cannot tell do.
        bool notifies = true;
        std::function<void()> ready;
        // A device that does not answer an open: sio_openlater's outcome
        // waits until the test calls answerOpen() (a sio_close gives it up).
        bool stuckOpen = false;
        std::function<void(int)> pendingOpen;
    };

    // The stuck device answers the open now: its outcome (sio_open's)
    // reaches the caller from the event loop. False when none is pending.
    bool answerOpen(int n)
    {
        auto it = ports.find(n);
        if (it == ports.end() || !it->pendingOpen)
            return false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, n, alive = std::weak_ptr<bool>(m_alive)] {
                auto p = ports.find(n);
                if (alive.expired() || p == ports.end() || !p->pendingOpen)
                    return;   // given up meanwhile
                const std::function<void(int)> done = std::move(p->pendingOpen);
                p->pendingOpen = nullptr;
                p->stuckOpen = false;
                done(sio_open(n));
            },
            Qt::QueuedConnection);
        return true;
    }

    // Bytes arriving on the line: appended to what the next reads hand out,
    // and the readiness notice runs from the event loop, as a real port's does.
    void deliver(int n, const QByteArray &bytes)
    {
        ports[n].incoming += bytes;
        post(n);
    }

    QMap<int, Port> ports;
    QVector<QString> calls; // "open 1", "close 1", ... in call order

    Port &port(int n) { return ports[n]; }

    int sio_open(int n) override
    {
        calls << QStringLiteral("open %1").arg(n);
        if (!ports.contains(n) || !ports[n].present || !ports[n].openable || ports[n].open)
            return sio::kOpenFailed;
        ports[n].open = true;
        ports[n].opens++;
        return sio::kOk;
    }
    void sio_openlater(int n, std::function<void(int)> done) override
    {
        if (ports.contains(n) && ports[n].stuckOpen) {
            calls << QStringLiteral("open later %1").arg(n);
            ports[n].pendingOpen = std::move(done);
            return;
        }
        done(sio_open(n));
    }
    int sio_close(int n) override
    {
        calls << QStringLiteral("close %1").arg(n);
        if (ports.contains(n))
            ports[n].pendingOpen = nullptr;
        if (!ports.contains(n) || !ports[n].open)
            return sio::kBadPort;
        ports[n].open = false;
        ports[n].ready = nullptr;
        return sio::kOk;
    }
    int sio_ioctl(int n, int code, int mode) override
    {
        calls << QStringLiteral("ioctl %1 %2 %3").arg(n).arg(code).arg(mode);
        Port *p = openPort(n);
        if (!p) return sio::kBadPort;
        if (p->failIoctl) return p->failIoctl;
        p->baud = RateForCode(code);
        return sio::kOk;
    }
    int sio_flowctrl(int n, int mode) override
    {
        calls << QStringLiteral("flowctrl %1 %2").arg(n).arg(mode);
        return openPort(n) ? sio::kOk : sio::kBadPort;
    }
    int sio_DTR(int n, int level) override
    {
        calls << QStringLiteral("DTR %1 %2").arg(n).arg(level);
        Port *p = openPort(n);
        return !p ? sio::kBadPort : (p->modemLines ? sio::kOk : sio::kIoError);
    }
    int sio_RTS(int n, int level) override
    {
        calls << QStringLiteral("RTS %1 %2").arg(n).arg(level);
        Port *p = openPort(n);
        return !p ? sio::kBadPort : (p->modemLines ? sio::kOk : sio::kIoError);
    }
    int sio_getbaud(int n) override
    {
        Port *p = openPort(n);
        if (!p) return sio::kBadPort;
        return p->reportedBaud >= 0 ? p->reportedBaud : p->baud;
    }
    int sio_SetWriteTimeouts(int n, int ms) override
    {
        Port *p = openPort(n);
        if (!p) return sio::kBadPort;
        p->writeTimeout = ms;
        return sio::kOk;
    }
    int sio_GetWriteTimeouts(int n, int &ms) override
    {
        Port *p = openPort(n);
        if (!p) return sio::kBadPort;
        ms = p->writeTimeout;
        return sio::kOk;
    }
    int sio_read(int n, char *buf, int len) override
    {
        Port *p = openPort(n);
        if (!p) return sio::kBadPort;
        if (p->readError) return p->readError;
        const int k = qMin(len, static_cast<int>(p->incoming.size()));
        std::copy_n(p->incoming.constData(), k, buf);
        p->incoming.remove(0, k);
        return k;
    }
    int sio_write(int n, const char *buf, int len) override
    {
        Port *p = openPort(n);
        if (!p) return sio::kBadPort;
        if (!p->present) return sio::kIoError;
        const QByteArray frame(buf, len);
        p->writes << frame;
        p->writeTimeouts << p->writeTimeout;
        const auto before = p->incoming.size();
        if (p->onWrite) p->onWrite(frame);
        if (p->incoming.size() != before) post(n);
        return len;
    }
    QString sio_device(int n) const override
    {
        return ports.contains(n) ? QStringLiteral("/dev/fake%1").arg(n) : QString();
    }
    int sio_notify(int n, std::function<void()> ready) override
    {
        Port *p = openPort(n);
        if (!p) return sio::kBadPort;
        if (!p->notifies) return sio::kBadParam;
        p->ready = std::move(ready);
        return sio::kOk;
    }
    bool sio_present(int n) override { return ports.contains(n) && ports[n].present; }
    bool sio_exists(int n) const override { return ports.contains(n) && ports[n].present; }
    PortProbe sio_probe(int n) override
    {
        PortProbe p;
        if (!ports.contains(n) || !ports[n].present)
            return p;
        p.device = sio_device(n);
        if (ports[n].openable) {
            p.state = PortProbe::Ok;
            return p;
        }
        p.state = ports[n].refusal;
        p.reason = p.device + QStringLiteral(": ") + ports[n].refusalReason;
        return p;
    }
    QString sio_lasterror(int n) const override
    {
        if (!ports.contains(n))
            return QString();
        if (!ports[n].present)
            return QStringLiteral("gone");
        return ports[n].openable ? QString() : sio_device(n) + QStringLiteral(": ") + ports[n].refusalReason;
    }

private:
    void post(int n)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, n, alive = std::weak_ptr<bool>(m_alive)] {
                if (alive.expired())
                    return;   // the fake went away before the event ran
                auto it = ports.find(n);
                if (it != ports.end() && it->open && it->ready)
                    it->ready();
            },
            Qt::QueuedConnection);
    }
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Port *openPort(int n)
    {
        auto it = ports.find(n);
        return it != ports.end() && it->open ? &*it : nullptr;
    }
};

} // namespace kt::test
