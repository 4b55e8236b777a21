#pragma once
// Line rate of a terminal through the kernel's termios2, which carries any
// rate as a number (not only the fixed B-constants of <termios.h>). Kept in a
// file of its own because <asm/termbits.h> clashes with <termios.h>.
#include <QtGlobal>

namespace kt::sim::detail {

// Output rate set on fd in bits per second; 0 when it cannot be read.
qint32 terminalRate(int fd);

// Sets input and output rate of fd; a rate without a B-constant is set as a
// plain number. False when the kernel refuses.
bool setTerminalRate(int fd, qint32 rate);

} // namespace kt::sim::detail
