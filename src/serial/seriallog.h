#pragma once
// What the serial layer did, for a user's report: each open, each refusal
// with its reason, each loss of an open device. Off unless asked for:
//   QT_LOGGING_RULES="kt.serial=true" ktsetup
#include <QLoggingCategory>

namespace kt {
Q_DECLARE_LOGGING_CATEGORY(lcSerial)
} // namespace kt
