#pragma once
// A serial port with nothing behind it, for tests.
#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace kt::test {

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
