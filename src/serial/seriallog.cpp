#include "serial/seriallog.h"

namespace kt {
// Info and debug lines are off by default; the layer writes no warnings.
Q_LOGGING_CATEGORY(lcSerial, "kt.serial", QtWarningMsg)
} // namespace kt
