#include "serial/portroutines.h"

#include "serial/netport.h"

#include <algorithm>

namespace kt {

PortRoutines::PortRoutines(PortMap map, std::function<PortMap()> rebuild)
    : m_local(std::move(map), std::move(rebuild))
{
}

NetRoutines &PortRoutines::network() const
{
    if (!m_net)
        m_net = MakeNetRoutines([this](int port) { return m_local.sio_device(port); });
    return *m_net;
}

bool PortRoutines::isNetwork(int port) const { return LooksLikeNetPort(m_local.sio_device(port)); }

QVector<SurveyedPort> PortRoutines::sio_survey()
{
    QVector<SurveyedPort> out;
    for (const SurveyedPort &p : m_local.sio_survey())
        if (!isNetwork(p.number))
            out << p;
    for (int port : m_local.portMap().numbers()) {
        if (!isNetwork(port))
            continue;
        PortProbe p = network().sio_probe(port);
        if (p.exists())
            out << SurveyedPort{port, p, network().sio_describe(port)};
    }
    std::sort(out.begin(), out.end(), [](const SurveyedPort &a, const SurveyedPort &b) { return a.number < b.number; });
    return out;
}

void PortRoutines::sio_refresh()
{
    // The map is made anew only while no port is open, of either kind: a
    // number must not change what it stands for under an open port.
    for (int port : m_local.portMap().numbers())
        if (isNetwork(port) && network().sio_present(port))
            return;
    m_local.sio_refresh();
}

} // namespace kt
