#include "ktsim/linerate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <array>
#include <utility>

namespace kt::sim::detail {

namespace {

// Rates that have a B-constant; a client using plain cfsetspeed sees these
// as the constants it expects, so they are set that way rather than as BOTHER.
constexpr std::array<std::pair<qint32, unsigned>, 15> kStandardRates{{
    {300, B300}, {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400},
    {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000}, {921600, B921600},
}};

} // namespace

qint32 terminalRate(int fd)
{
    struct termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return 0;
    return static_cast<qint32>(t.c_ospeed);
}

bool setTerminalRate(int fd, qint32 rate)
{
    if (rate <= 0)
        return false;
    struct termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    unsigned code = BOTHER;
    for (const auto &[r, c] : kStandardRates)
        if (r == rate)
            code = c;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= code | (code << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(rate);
    t.c_ospeed = static_cast<speed_t>(rate);
    return ioctl(fd, TCSETS2, &t) == 0;
}

} // namespace kt::sim::detail
