// The network routines as a module, for a program that does not link them
// (ktctl): loaded by MakeNetRoutines() when the first network port is asked
// for. See netroutines.h.
#include "serial/netserialio.h"

extern "C" Q_DECL_EXPORT kt::NetRoutines *kt_make_net_routines(const std::function<QString(int)> *nameOf)
{
    return new kt::NetSerialIo(*nameOf);
}
