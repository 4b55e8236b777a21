#pragma once
// The routines for ports behind a serial device server (tcp:// and
// rfc2217:// names, see netport.h) as the rest of the program sees them.
//
// Their implementation, NetSerialIo, is built on Qt Network, whose
// libraries cost every start of a program that links them (about 2 ms of
// ktctl's, for what most commands never use). So it is a library of its own:
// the window and the tests link it and say so with LinkNetRoutines() at
// their start; ktctl loads it as the module ktnetserial the first time a
// command reaches such a port. Without either, every such port fails to
// open, and says why.
#include <QString>
#include <functional>
#include <memory>

#include "serial/sio.h"

namespace kt {

class NetRoutines : public SerialIo
{
public:
    // Whether the open port's connection is up and ready for data
    // (false while connecting and after a failure).
    virtual bool connected(int port) const = 0;
};

// `nameOf` gives the port name ("rfc2217://host:2217") a number stands for.
using NetRoutinesMaker = std::unique_ptr<NetRoutines> (*)(std::function<QString(int)> nameOf);

// The routines, from the linked implementation, else from the module, else
// routines that refuse every port with the reason.
std::unique_ptr<NetRoutines> MakeNetRoutines(std::function<QString(int)> nameOf);

// The linked implementation's maker (called by LinkNetRoutines()).
void SetNetRoutinesMaker(NetRoutinesMaker maker);

// Where the module is looked for: in the program's library folder relative
// to it (an installed Unix layout), then beside the program.
QStringList NetRoutinesModulePlaces();

} // namespace kt
