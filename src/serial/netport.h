#pragma once
// Port names that stand for a serial device server on the network rather
// than a device of this machine:
//
//   tcp://HOST:PORT      Modbus RTU frames over a plain TCP connection. The
//                        server's serial port runs at the rate set on the
//                        server; the program cannot change it.
//   rfc2217://HOST:PORT  The same over Telnet with the COM port control
//                        option, through which the program sets the server's
//                        serial port (rate, data size, parity, stop bits).
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets
// ("rfc2217://[::1]:2217"). Such names can stand wherever a port can be
// named: the port map, ktctl --port, the window's list.
#include <QString>

namespace kt {

struct NetPort
{
    enum Kind { None, RawTcp, Rfc2217 };
    Kind kind = None;
    QString host;
    quint16 port = 0;

    bool valid() const { return kind != None; }
    // Whether the program can set the server's serial rate.
    bool setsRate() const { return kind == Rfc2217; }
};

// What `name` stands for; kind None when it is not a network port name or
// is malformed (no host, a port outside 1 to 65535, anything after it).
NetPort ParseNetPort(const QString &name);

// Whether `name` begins like a network port name, well-formed or not: such
// a name is never a file of this machine.
bool LooksLikeNetPort(const QString &name);

// Whether a port of this name can be set to a rate: false only for tcp://,
// whose rate is the server's own setting.
inline bool PortSetsRate(const QString &name)
{
    const NetPort p = ParseNetPort(name);
    return !p.valid() || p.setsRate();
}

} // namespace kt
