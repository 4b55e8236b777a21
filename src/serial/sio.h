#pragma once
// The serial routines, by port number (1 to kMaxPortNumber), as the
// connection uses them.
// Every routine returns 0 (or a count) for success and a negative value for
// failure, unless said otherwise. The program's implementation is QtSerialIo;
// tests put a fake in its place.
#include <QString>
#include <QVector>

#include "serial/portprobe.h"
#include <functional>

namespace kt {

// Port numbers run from COM1 to COM100.
constexpr int kMaxPortNumber = 100;

// Line mode bits for sio_ioctl: data bits, parity, stop bits, OR-ed together.
namespace sio {
constexpr int kBit5 = 0x00, kBit6 = 0x01, kBit7 = 0x02, kBit8 = 0x03;
constexpr int kStop1 = 0x00, kStop2 = 0x04;
constexpr int kParityNone = 0x00, kParityOdd = 0x08, kParityEven = 0x18,
              kParityMark = 0x28, kParitySpace = 0x38;
// Flow control modes for sio_flowctrl.
constexpr int kFlowNone = 0, kFlowRtsCts = 3, kFlowXonXoff = 12;

// Failure codes.
constexpr int kOk = 0;
constexpr int kBadPort = -1;     // no device behind that number, or not open
constexpr int kOpenFailed = -2;  // the system refused to open the device
constexpr int kBadParam = -3;    // a setting the device does not take
constexpr int kIoError = -4;     // the device failed or went away
} // namespace sio

// One port of the port list: its number, what trying to open it found, and
// the tooltip's lines.
struct SurveyedPort
{
    int number = 0;
    PortProbe probe;
    QString description;
};

class SerialIo
{
public:
    virtual ~SerialIo() = default;

    virtual int sio_open(int port) = 0;
    // The same open without holding up the caller: `done` gets what
    // sio_open would have returned (sio_lasterror says why it failed).
    // Routines whose open cannot hang call it from inside this call; the
    // others later, from the caller's event loop. A sio_close of the port
    // before then gives the open up: `done` is never called, and a port
    // opened meanwhile is closed again. By default: sio_open, at once.
    virtual void sio_openlater(int port, std::function<void(int result)> done) { done(sio_open(port)); }
    virtual int sio_close(int port) = 0;
    virtual int sio_ioctl(int port, int baudCode, int mode) = 0;
    virtual int sio_flowctrl(int port, int mode) = 0;
    virtual int sio_DTR(int port, int level) = 0;
    virtual int sio_RTS(int port, int level) = 0;
    // The port's current rate in bits per second (0 or less when unknown).
    virtual int sio_getbaud(int port) = 0;
    virtual int sio_SetWriteTimeouts(int port, int ms) = 0;
    virtual int sio_GetWriteTimeouts(int port, int &ms) = 0;
    // Copies up to len received bytes without waiting; returns the count, or
    // a negative value when the device failed or went away.
    virtual int sio_read(int port, char *buf, int len) = 0;
    // Writes len bytes within the write timeout; returns the count written,
    // or a negative value on failure.
    virtual int sio_write(int port, const char *buf, int len) = 0;

    // Beyond the classic routines: the device a number stands for, whether an
    // open port's device is still there, and a sentence for the user on why
    // the last failed call on that port failed.
    virtual QString sio_device(int port) const = 0;
    virtual bool sio_present(int port) = 0;
    virtual QString sio_lasterror(int port) const = 0;
    // Several lines for a tooltip: the path, and what the system knows of
    // the device (description, maker, VID:PID, serial number).
    virtual QString sio_describe(int port) const { return sio_device(port); }

    // Tries whether the port can be opened, and if not, why: the one place
    // that asks (a time bound for a device whose open hangs belongs here).
    // The port is left closed. By default: an open and a close.
    virtual PortProbe sio_probe(int port)
    {
        PortProbe p;
        p.device = sio_device(port);
        if (sio_open(port) == sio::kOk) {
            sio_close(port);
            p.state = PortProbe::Ok;
            return p;
        }
        p.state = p.device.isEmpty() ? PortProbe::Absent : PortProbe::Other;
        p.reason = p.why = sio_lasterror(port);   // words that name the device already
        return p;
    }
    // Asks the system again which devices there are (an adapter plugged in
    // or out). Only while no port is open. By default nothing changes.
    virtual void sio_refresh() {}
    // The port list: every number with a device behind it, rising, with
    // what trying to open it found. Routines that look again off the
    // caller's thread (sio_resurvey) answer with what the last look found;
    // the first call looks at once. By default a fresh look each call: a
    // sio_probe of every number. Only while no port is open.
    virtual QVector<SurveyedPort> sio_survey()
    {
        QVector<SurveyedPort> out;
        for (int port = 1; port <= kMaxPortNumber; ++port) {
            PortProbe p = sio_probe(port);
            if (p.exists())
                out.append({port, p, sio_describe(port)});
        }
        return out;
    }
    // Starts a fresh look at the ports off the caller's thread, where these
    // routines can; `fresh` runs on the caller's thread once it is in (and
    // sio_survey gives it). False when there is nothing to wait for: then
    // sio_survey is fresh already and `fresh` is never called.
    virtual bool sio_resurvey(std::function<void()> fresh)
    {
        (void)fresh;
        return false;
    }
    // Whether a device stands behind the number at all (whether or not it
    // can be opened). By default: whether the number names a device.
    virtual bool sio_exists(int port) const { return !sio_device(port).isEmpty(); }

    // Readiness: `ready` is called from the event loop each time bytes arrive
    // on the open port, so a reader can take an answer the moment it is in
    // instead of polling for it. An empty function ends the notice; closing
    // the port ends it too. kBadParam when these routines cannot tell
    // (the caller then polls), kBadPort when the port is not open.
    // `ready` may also run from inside sio_read or sio_write of the same
    // port (a zero-wait read that finds bytes); callers guard against that.
    virtual int sio_notify(int port, std::function<void()> ready)
    {
        (void)port;
        (void)ready;
        return sio::kBadParam;
    }

    // Microseconds the answer to the last write takes to come back beyond
    // its time on the line and the module's own: a network connection's
    // measured round trip, plus how long the write was held back while the
    // connection was being made (growing while it still is). 0 for a local
    // port.
    virtual int sio_delayus(int port)
    {
        (void)port;
        return 0;
    }
};

// Serial routines with no ports at all: what a connection built without
// routines of its own uses, so that it never touches a device by accident.
// The program passes the system's routines (QtSerialIo) in explicitly.
class NoSerialIo : public SerialIo
{
public:
    int sio_open(int) override { return sio::kBadPort; }
    int sio_close(int) override { return sio::kBadPort; }
    int sio_ioctl(int, int, int) override { return sio::kBadPort; }
    int sio_flowctrl(int, int) override { return sio::kBadPort; }
    int sio_DTR(int, int) override { return sio::kBadPort; }
    int sio_RTS(int, int) override { return sio::kBadPort; }
    int sio_getbaud(int) override { return 0; }
    int sio_SetWriteTimeouts(int, int) override { return sio::kBadPort; }
    int sio_GetWriteTimeouts(int, int &) override { return sio::kBadPort; }
    int sio_read(int, char *, int) override { return sio::kBadPort; }
    int sio_write(int, const char *, int) override { return sio::kBadPort; }
    QString sio_device(int) const override { return {}; }
    bool sio_present(int) override { return false; }
    QString sio_lasterror(int) const override { return {}; }
};

} // namespace kt
