#pragma once
// Virtual serial ports for tests: the far end of a pty, raw, and a port with
// nothing behind it.
#include <QString>

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace kt::test {

// Opens a pty whose far end (the master returned; -1 when none opened)
// sees the line raw, as a module would; `path` names the port to open.
inline int OpenRawPty(QString &path)
{
    int master = -1, slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return -1;
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    ::close(slave);
    path = QString::fromLocal8Bit(name);
    return master;
}

// A pty that nothing serves: its master is held open and never read, so the
// port opens and takes every write, and nothing ever answers.
struct SilentPty {
    int master = -1;
    QString slave;
    SilentPty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        char name[128];
        if (::ptsname_r(master, name, sizeof name) != 0)
            return;
        termios t{};
        if (::tcgetattr(master, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(master, TCSANOW, &t);
        }
        slave = QString::fromLocal8Bit(name);
    }
    ~SilentPty()
    {
        if (master >= 0)
            ::close(master);
    }
    SilentPty(const SilentPty &) = delete;
    SilentPty &operator=(const SilentPty &) = delete;
};

} // namespace kt::test
