#pragma once
// The codes held in the main window's `ReplyKind`: which field the answer to
// a button's request fills. The window sets the code the button asks for
// (see requests.h) before it sends, and the code goes out with the request
// to the reply tracker (outcome.h), which decodes an answer by the kind of
// the request it answers. A frame that answers no request changes no field,
// with one exception: after a read of the live value, the frames the module
// sends by itself carry the live value and keep CH1 up to date.
#include <QtGlobal>

namespace kt {

// An automatic search owns the line: the window neither restarts its reply
// timer on `OnComm` nor takes the received bytes.
constexpr qint32 kReplySearch = -1;
// Echo of a write (and the code at window load): the frame is only logged.
constexpr qint32 kReplyWriteEcho = 0;
constexpr qint32 kReplyLiveValue = 2;        // register 0x0000 -> CH1
constexpr qint32 kReplyAutoSendState = 3;    // register 0x000A -> autosenden colour
constexpr qint32 kReplyAutoSendProtocol = 4; // register 0x000C -> protocol position
constexpr qint32 kReplyAutoSendInterval = 5; // register 0x000B -> SNEDTIME
constexpr qint32 kReplyDeviceTemp = 6;       // register 0x0005 -> device
constexpr qint32 kReplyInputType = 7;        // register 0x0007 -> sensor, Frame3 caption
constexpr qint32 kReplyStationAddress = 9;   // register 0x0001 -> fhGPRSaddr
constexpr qint32 kReplyModuleBaud = 10;      // register 0x0003 -> bt position
constexpr qint32 kReplyZeroOffset = 31;      // register 0x0004 -> just1

// False only while a search runs. The window's `OnComm` handler restarts
// `Timer1` and its `Timer1` handler takes the bytes and calls DecodeReply
// only when this is true; otherwise the bytes stay pending in the connection.
constexpr bool AwaitsReply(qint32 ReplyKind) { return ReplyKind != kReplySearch; }

} // namespace kt
