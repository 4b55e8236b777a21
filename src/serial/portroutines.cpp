#include "serial/portroutines.h"

#include "serial/netport.h"

namespace kt {

PortRoutines::PortRoutines(PortMap map, std::function<PortMap()> rebuild, NetSerialIo::Texts texts)
    : m_local(std::move(map), std::move(rebuild)), m_net([this](int port) { return m_local.sio_device(port); }, texts)
{
}

bool PortRoutines::isNetwork(int port) const { return LooksLikeNetPort(m_local.sio_device(port)); }

void PortRoutines::sio_refresh()
{
    // The map is made anew only while no port is open, of either kind: a
    // number must not change what it stands for under an open port.
    for (int port : m_local.portMap().numbers())
        if (isNetwork(port) && m_net.sio_present(port))
            return;
    m_local.sio_refresh();
}

} // namespace kt
