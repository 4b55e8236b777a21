#pragma once
// The serial routines for ports behind a serial device server: tcp:// and
// rfc2217:// names (see netport.h), over Qt Network.
//
// Opening never waits: sio_open starts the host lookup and the connection
// and returns at once; bytes written meanwhile leave once the connection
// (and, for RFC 2217, the server's agreement to COM port control) is there.
// A connection that fails, now or later, fails the port the way an
// unplugged adapter does: sio_read and sio_write return kIoError,
// sio_present is false, sio_lasterror says what happened (refused, unknown
// host, unreachable, closed by the server, a rate the server refused), and
// the readiness notice fires so that a waiting reader learns of it at once.
// The attempt is bounded by kConnectTimeLimit.
//
// A port closed and opened again soon (the search stepping through rates, a
// module's rate change followed) keeps its connection: servers such as
// ser2net free their serial device only a moment after a client leaves and
// turn away a client that comes back within that moment. The connection is
// let go kLingerTime after the close.
//
// RFC 2217: sio_ioctl sets the server's port (rate, data size, parity, stop
// bits) and the server's answers are checked against what was asked. Raw
// TCP: the rate given to sio_ioctl is taken as what the server is set to;
// it cannot be changed from here. DTR and RTS are the server's business on
// both kinds and are taken as done.
#include <QHash>
#include <QList>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

#include "serial/netroutines.h"

namespace kt {

// How long a connection may take, host lookup and Telnet negotiation
// included, before the port counts as unreachable. A server on the plant
// network answers within milliseconds; 5 s leaves room for a slow VPN.
constexpr std::chrono::milliseconds kConnectTimeLimit{5000};
// How long a closed port's connection is kept for a reopen.
constexpr std::chrono::milliseconds kLingerTime{3000};
// The measured round trip added to an answer's deadline is never more
// than this, whatever a slow first exchange suggested.
constexpr std::chrono::milliseconds kMaxRoundTrip{2000};

class NetSerialIo : public NetRoutines
{
public:
    // `nameOf` gives the port name ("rfc2217://host:2217") a number stands for.
    // The reasons a port fails with are made through the translation system:
    // English wherever the catalogue is installed (the command-line tool).
    explicit NetSerialIo(std::function<QString(int)> nameOf);
    ~NetSerialIo() override;

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baudCode, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int level) override;
    int sio_RTS(int port, int level) override;
    int sio_getbaud(int port) override;
    int sio_SetWriteTimeouts(int port, int ms) override;
    int sio_GetWriteTimeouts(int port, int &ms) override;
    int sio_read(int port, char *buf, int len) override;
    int sio_write(int port, const char *buf, int len) override;
    QString sio_device(int port) const override { return m_nameOf(port); }
    bool sio_present(int port) override;
    QString sio_lasterror(int port) const override;
    QString sio_describe(int port) const override;
    // Listing a network port does not connect to it: it is reached when
    // it is opened.
    PortProbe sio_probe(int port) override;
    bool sio_exists(int port) const override;
    int sio_notify(int port, std::function<void()> ready) override;
    int sio_delayus(int port) override;

    bool connected(int port) const override;

private:
    class Line;
    Line *find(int port) const;
    int fail(int port, int code, const QString &why);
    // Lets a line go: deleted from the event loop, or with these routines.
    void retire(Line *line);

    std::function<QString(int)> m_nameOf;
    QHash<int, Line *> m_open;
    QHash<int, Line *> m_lingering;
    QList<QPointer<Line>> m_retired;
    QHash<int, QString> m_lastError;
};

// This program links the routines: MakeNetRoutines() makes them, with no
// module to load. Called once at the start, before any port is opened.
void LinkNetRoutines();

} // namespace kt
