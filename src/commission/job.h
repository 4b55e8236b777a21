#pragma once
// The module's commands beyond the classic buttons (read everything, apply a
// settings file, set up module after module) as plain sequences of steps.
//
// A Job decides what happens next from what has happened so far and holds no
// port, timer or clock of its own: it is handed each answer (or the result of
// reopening the port, or the end of a pause) and returns the next Action.
// That keeps the sequences table-tested without a line. A Runner carries the
// actions out on a request/answer link inside the event loop; the window and
// the command-line tool each own one.
#include <QString>
#include <QtGlobal>
#include <optional>

#include "link/link.h"

namespace kt::commission {

struct Action
{
    enum Kind {
        Send,    // send `request` and hand the answer back
        Reopen,  // reopen the port at `rate` and say whether it opened
        Pause,   // wait `ms`, then ask again
        Finish,  // the job is over
    };
    Kind kind = Finish;
    link::Request request;
    qint32 rate = 0;
    int ms = 0;
    int retries = -1;  // Send: the link's own setting when negative

    static Action send(const link::Request &r, int retries = -1) { return {Send, r, 0, 0, retries}; }
    static Action reopen(qint32 rate) { return {Reopen, {}, rate, 0, -1}; }
    static Action pause(int ms) { return {Pause, {}, 0, ms, -1}; }
    static Action finish() { return {}; }
};

class Job
{
public:
    virtual ~Job() = default;
    // The first action.
    virtual Action start() = 0;
    // After Send: the answer (stopped requests are never answered).
    virtual Action answered(const link::Answer &answer) = 0;
    // After Reopen: whether the port is open at the rate asked for.
    virtual Action reopened(bool open)
    {
        (void)open;
        return Action::finish();
    }
    // After Pause.
    virtual Action resumed() { return Action::finish(); }
    // The Send that follows the last one taken if its request is answered,
    // where the job knows it already: a runner may have it written while
    // that answer is still being confirmed. Empty when it depends on more.
    virtual std::optional<Action> following() const { return std::nullopt; }
};

} // namespace kt::commission
