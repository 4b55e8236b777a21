#pragma once
// The program's serial routines: each port number goes to the routines
// for the kind of name it stands for, a device of this machine
// (QtSerialIo) or a serial device server on the network (NetSerialIo,
// for tcp:// and rfc2217:// names, made when the first such port is asked
// for: see netroutines.h). Everything above sees one SerialIo.
#include <functional>
#include <memory>

#include "serial/netroutines.h"
#include "serial/portmap.h"
#include "serial/qtserialio.h"

namespace kt {

class PortRoutines : public SerialIo
{
public:
    // As QtSerialIo's.
    explicit PortRoutines(PortMap map = PortMap::fromEnvironment(), std::function<PortMap()> rebuild = {});

    const PortMap &portMap() const { return m_local.portMap(); }
    QtSerialIo &local() { return m_local; }
    NetRoutines &network() const;
    // Whether `port` stands for a serial device server.
    bool isNetwork(int port) const;

    int sio_open(int port) override { return to(port).sio_open(port); }
    void sio_openlater(int port, std::function<void(int)> done) override
    {
        to(port).sio_openlater(port, std::move(done));
    }
    int sio_close(int port) override { return to(port).sio_close(port); }
    int sio_ioctl(int port, int baudCode, int mode) override { return to(port).sio_ioctl(port, baudCode, mode); }
    int sio_flowctrl(int port, int mode) override { return to(port).sio_flowctrl(port, mode); }
    int sio_DTR(int port, int level) override { return to(port).sio_DTR(port, level); }
    int sio_RTS(int port, int level) override { return to(port).sio_RTS(port, level); }
    int sio_getbaud(int port) override { return to(port).sio_getbaud(port); }
    int sio_SetWriteTimeouts(int port, int ms) override { return to(port).sio_SetWriteTimeouts(port, ms); }
    int sio_GetWriteTimeouts(int port, int &ms) override { return to(port).sio_GetWriteTimeouts(port, ms); }
    int sio_read(int port, char *buf, int len) override { return to(port).sio_read(port, buf, len); }
    int sio_write(int port, const char *buf, int len) override { return to(port).sio_write(port, buf, len); }
    QString sio_device(int port) const override { return m_local.sio_device(port); }
    bool sio_present(int port) override { return to(port).sio_present(port); }
    QString sio_lasterror(int port) const override { return to(port).sio_lasterror(port); }
    QString sio_describe(int port) const override { return to(port).sio_describe(port); }
    PortProbe sio_probe(int port) override { return to(port).sio_probe(port); }
    // The devices' look from QtSerialIo (off the caller's thread), the
    // network ports' own probes beside it.
    QVector<SurveyedPort> sio_survey() override;
    bool sio_resurvey(std::function<void()> fresh) override { return m_local.sio_resurvey(std::move(fresh)); }
    void sio_refresh() override;
    bool sio_exists(int port) const override { return to(port).sio_exists(port); }
    int sio_notify(int port, std::function<void()> ready) override { return to(port).sio_notify(port, std::move(ready)); }
    int sio_delayus(int port) override { return to(port).sio_delayus(port); }

private:
    SerialIo &to(int port) { return isNetwork(port) ? static_cast<SerialIo &>(network()) : m_local; }
    const SerialIo &to(int port) const { return isNetwork(port) ? static_cast<const SerialIo &>(network()) : m_local; }

    QtSerialIo m_local;
    mutable std::unique_ptr<NetRoutines> m_net;   // made at the first network port
};

} // namespace kt
