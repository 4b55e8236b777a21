#pragma once
// One thing that happened on a line, as the line's owner reports it: the
// monitor and its decoding lines, the status line's counters, the record and
// the command-line tool's trace are all made from this one stream, whichever
// part of the program asked.
#include <QByteArray>
#include <QMetaType>
#include <QString>

#include "link/request.h"

namespace kt::link {

struct LineEvent
{
    enum Kind {
        Sent,         // `bytes` written for `request`
        Received,     // `bytes` read, as they came
        Judged,       // `bytes` is the frame that answered `request`
        Dropped,      // `bytes` made no frame (noise, cut short) or were
                      // thrown away before a write; `note` says which
        Late,         // `bytes` answer `request`, which had lapsed: credited
                      // to no one
        Unasked,      // `bytes` is a frame nobody asked for (the module
                      // sending by itself); `note` says when it was taken
                      // for one although it could have been the answer
        Lapsed,       // `request` ended without an answer
        RateChanged,  // the line now runs at `rate`
        Lost,         // the device failed or went away; `note` says why
    };
    Kind kind = Received;
    qint64 atUs = 0;        // on the owner's clock
    QByteArray bytes;
    Request request;        // Sent, Judged, Late
    qint32 rate = 0;        // RateChanged
    QString note;
    // The classic reply cycle writes the monitor lines of this exchange
    // itself (its own requests, and the quick reads it judges again).
    bool cycleShows = false;
    // Whether the status line counts it: not the layer's own view of an
    // exchange the classic cycle judges again and reports through the
    // line's note().
    bool counted = true;
    // Sent: written while the answer to the request before it is held
    // (that request is still out, and judged after).
    bool ahead = false;
    // The turn that carried it asked for no monitor line a frame (a survey
    // of 247 stations says what it found instead); it is counted all the same.
    bool quiet = false;
};

// Short English name of an event kind ("sent", "late", ...).
const char *EventName(LineEvent::Kind kind);

} // namespace kt::link

Q_DECLARE_METATYPE(kt::link::LineEvent)
