#pragma once
// A simulated module whose every register holds a value of its own, so a
// value shown in the wrong field, or credited to the wrong request, is seen.
#include "ktsim/module.h"

namespace kt::test {

inline sim::Module DistinctModule()
{
    sim::Module m;
    m.setBaudPosition(sim::Module::positionOfRate(9600));
    m.setLiveValue(253);
    m.setTemperature(251);
    m.setStation(17);
    m.setOffset(-15);
    m.setInputType(11);
    m.setAutoSend(false);
    m.setProtocol(1);
    m.setInterval(10);
    return m;
}

} // namespace kt::test
