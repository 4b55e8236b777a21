#pragma once
// Opening a port without letting a stuck device hold up the caller.
//
// Some devices do not answer an open for a long time: a Bluetooth serial
// port whose partner is away can take tens of seconds, and under Wine an
// absent ttyS0 behind a COM number can block inside the open for minutes.
// The port list is built by opening every port, and an open is started from
// the window, so each open runs on a thread of its own; a port that does not
// answer in time counts as unavailable, with that reason. The window's open
// does not wait for it at all (OpenLater): the outcome comes to its event
// loop when it is in.
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class QSerialPort;

namespace kt {

// A USB adapter or a pty opens within milliseconds; 1.5 s leaves room for a
// slow adapter's driver and still keeps the window responsive.
constexpr std::chrono::milliseconds kOpenTimeLimit{1500};

struct TrialOpen {
    enum Outcome { Opened, Refused, TimedOut };
    Outcome outcome = TimedOut;
    int qtError = 0;     // the QSerialPort error when refused
    QString errorText;   // Qt's text for it
};

// Runs `attempt` on a thread of its own and waits at most `limit` for its
// outcome. An attempt still running then is left to finish by itself (its
// outcome is dropped) and the answer is TimedOut.
TrialOpen RunBounded(std::function<TrialOpen()> attempt, std::chrono::milliseconds limit);

// Runs every attempt at once, each on a thread of its own, and waits at
// most `limit` in all; the outcomes in the attempts' order, TimedOut for
// those still running then.
std::vector<TrialOpen> RunAllBounded(std::vector<std::function<TrialOpen()>> attempts, std::chrono::milliseconds limit);

// Opens `path` with QSerialPort and closes it again, within `limit`.
TrialOpen TryOpen(const QString &path, std::chrono::milliseconds limit = kOpenTimeLimit);
// The attempt TryOpen runs, for RunAllBounded with the same limit. Its
// time counts from this call: an attempt that has not got its device's turn
// by then (it waits for an open of the same device before it, or its thread
// started late) opens nothing and is TimedOut.
std::function<TrialOpen()> OpenAttempt(const QString &path, std::chrono::milliseconds limit = kOpenTimeLimit);

// Opens `path` once, on a thread of its own, within `limit`, and hands the
// open port over to the calling thread: no second open. The port is null
// unless `outcome` says Opened. A port whose open ends after the limit is
// closed again by its thread.
std::unique_ptr<QSerialPort> OpenBounded(const QString &path, TrialOpen &outcome,
                                         std::chrono::milliseconds limit = kOpenTimeLimit);

// The same open without waiting for it: `path` is opened once on a thread
// of its own, and `done` runs on `context`'s thread, from its event loop
// (never from inside this call), with the open port (null unless the
// outcome says Opened) at the latest `limit` after the call: TimedOut then,
// and a port whose open ends later is closed again by its thread. Nothing
// runs once `context` is gone. The function returned gives the open up:
// `done` is not called any more, and a port opened is closed again.
using OpenedLater = std::function<void(std::unique_ptr<QSerialPort> port, const TrialOpen &outcome)>;
std::function<void()> OpenLater(const QString &path, QObject *context, OpenedLater done,
                                std::chrono::milliseconds limit = kOpenTimeLimit);

// What the opening thread does with its port: the open of a path
// (PortOpener), or in a test a device that takes its time. Opened, or
// Refused with the port's error.
using Opener = std::function<TrialOpen(QSerialPort &port)>;
Opener PortOpener(const QString &path);
// `device` names what the opener opens: opens of one device take turns
// (each waits, within its limit, for the one before to end, given up or
// not: a device whose open is still under way is held by it). Every open
// above takes its turn at its path; an empty name takes none.
std::function<void()> OpenLater(Opener opener, QObject *context, OpenedLater done,
                                std::chrono::milliseconds limit = kOpenTimeLimit, const QString &device = {});

} // namespace kt
