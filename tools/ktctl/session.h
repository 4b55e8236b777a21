#pragma once
// What every ktctl command shares: the options, the port map and serial
// routines, one open line (the same owner of the line the window uses, with
// its request/answer layer and its one stream of events), and the register
// reads and writes the commands are made of.
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

#include "commission/apply.h"
#include "commission/calibration.h"
#include "commission/readall.h"
#include "link/line.h"
#include "link/link.h"
#include "link/stationstats.h"
#include "protocol/moduleconfig.h"
#include "protocol/registers.h"
#include "serial/cComm.h"
#include "serial/portmap.h"
#include "serial/portroutines.h"

namespace ktctl {

// Exit codes.
enum Exit : int {
    kDone = 0,
    kNoAnswer = 1,    // the module did not answer (or not properly)
    kUsage = 2,       // bad usage or a bad value: nothing was sent
    kPortFailed = 3,  // the port could not be opened or does not exist
    kRefused = 4,     // the module refused (exception), a verification failed, or it
                      // holds a value it does not define
    kDiffers = 5,     // apply --dry-run: the module differs from the file
    kOutputFailed = 6,// the output could not be written (a full disk, a closed descriptor)
};

struct Options
{
    QString command;
    QStringList args;
    QString port;          // "COM3", "3" or a device path; empty: every port
    qint32 baud = 0;       // 0: found by scanning
    bool json = false;
    bool verbose = false;
    int timeoutMs = 0;     // 0: computed from the rate
    int retries = 1;
    int input = -1;        // --input: the input type position, when the user knows it
    // Command options.
    QString ports;         // scan --ports
    QString rates;         // scan --rates
    int everyMs = 1000;    // watch --every
    int count = 0;         // watch --count (0: until interrupted)
    bool csv = false;      // watch --csv
    QString mqtt;          // watch --mqtt mqtt://HOST[:PORT]/TOPIC
    int station = 0;       // --station: 0 (every module answers) or 1..247
    QString stations;      // survey --stations
    bool stats = false;    // watch --stats
    bool dryRun = false;   // apply --dry-run
    bool all = false;      // scan --all: every port to its end
    std::optional<double> reference;  // calibrate --reference
    int samples = kt::commission::CalibrationJob::kDefaultSamples;    // calibrate --samples
    int settleMs = kt::commission::CalibrationJob::kDefaultSettleMs;  // calibrate --settle
    QString output;        // report --output
    QString technician;    // report --technician
    QString remarks;       // report --remarks
    bool chinese = false;  // report --lang zh
};

// An error for the user, with the exit code it ends the program with.
struct Failure
{
    int code = kDone;
    QString message;
    explicit operator bool() const { return code != kDone; }
};

// Messages go to stderr, results to stdout.
void Say(const QString &text);
void Print(const QString &text);
void PrintJson(const QJsonValue &value);

// One port of the port map: its number and device.
struct PortRef
{
    int number = 0;
    QString device;
    bool byPath = false;   // --port gave the device path: messages name it so
    QString name() const { return byPath ? device : QStringLiteral("COM%1").arg(number); }
};

class Session
{
public:
    explicit Session(const Options &options);

    const Options &options() const { return m_options; }
    // The whole port map: the user's ports and the system's (asked on
    // first use; a command that names its port never needs it).
    kt::PortMap &portMap();
    // The serial routines over the port map (made on first use).
    std::shared_ptr<kt::PortRoutines> io();

    // The port --port names: a COM number of the port map, or a device path
    // (added to the map when it is not in it). kPortFailed when neither.
    Failure resolvePort(const QString &spec, PortRef &out);

    // Opens `port` at `rate` (never more than one at a time).
    Failure open(const PortRef &port, qint32 rate);
    // Sets the open port to another rate, keeping it open.
    Failure setRate(qint32 rate);
    // The same without waiting: `done` is told how it went (from the event loop).
    void changeRate(qint32 rate, std::function<void(const Failure &)> done);
    // Opens the port --port and --baud name; without --baud the port (or
    // with no --port every port) is scanned and the first module found is
    // used.
    Failure connect();
    const PortRef &port() const { return m_port; }
    qint32 rate() const { return m_rate; }

    // The station requests go to: --station, then wherever a station write
    // moved the module.
    int station() const { return m_station; }
    void setStation(int station) { m_station = station; }
    // What the line did, per station, since the session began.
    kt::link::StationStats &stats() { return m_stats; }
    kt::link::Link &link() { return *m_line->link(); }
    kt::link::Line &line() { return *m_line; }

    // Carries one of the core's jobs out on this port, as the window's
    // runner does: its requests go to the station addressed (a station
    // write is followed), a rate change reopens the port at the new rate,
    // pauses are waited. `seen` is told each answer after the job took it;
    // returning false ends the job there.
    using Seen = std::function<bool(const kt::link::Request &, const kt::link::Answer &)>;
    void run(kt::commission::Job &job, const Seen &seen = {});

    // Reads the registers, in as few requests as the module answers: the
    // five-register block from 0x0000 when it holds two or more of them,
    // adjacent registers in one read where the module takes it, single
    // reads for the rest. The values found land in `values`.
    Failure readRegisters(const QVector<const kt::RegisterInfo *> &regs, QVector<kt::Setting> &values);
    // Writes the changes by the core's apply job: the rate last, each
    // write's echo confirmed and the value read back and compared; after a
    // rate change the read-back at the new rate proves contact. `each` is
    // told every change settled, in order, with its failure (none when
    // verified); the first failure ends it and is returned.
    using Settled = std::function<void(const kt::SettingChange &, const Failure &)>;
    Failure writeChanges(const QVector<kt::SettingChange> &changes, const Settled &each);

    // Input type position for scaling the live value; -1 when unknown.
    static int InputPosition(const QVector<kt::Setting> &values);

private:
    Failure answerFailure(const kt::link::Answer &a, const QString &what) const;
    Failure changeFailure(const kt::commission::ChangeResult &r, const kt::link::Answer &last) const;
    void traceFrames(kt::link::Line &line);
    // The line on the routines in use, made anew when they change.
    kt::link::Line &lineOnRoutines();

    // The user's ports until a command needs the system's too.
    const kt::PortMap &userPorts();

    Options m_options;
    kt::PortMap m_map;
    enum class MapHolds { Nothing, UserPorts, Everything };
    MapHolds m_holds = MapHolds::Nothing;
    QStringList m_addedPaths;   // device paths given that the map did not hold
    std::shared_ptr<kt::PortRoutines> m_io;
    std::unique_ptr<kt::link::Line> m_line;
    PortRef m_port;
    qint32 m_rate = 0;
    kt::commission::MergedReads m_merged;
    int m_station = 0;
    kt::link::Request m_lastRequest;
    Failure m_reopenFailure;   // why the last reopen a job asked for failed
    kt::link::StationStats m_stats;
};

// The ports and rates scan tries, and what it found.
struct ScanResult
{
    PortRef port;
    bool opened = false;
    QString openError;
    qint32 rate = 0;              // 0: nothing answered
    kt::link::Answer answer;      // the probe's answer
    int inputPosition = -1;       // read after the probe, to scale the live value
    QStringList tried;            // "9600: no answer", ...
    bool stopped = false;         // left when another port answered
};

// The rates tried on each port, most likely first.
QVector<qint32> ScanRates();
// Probes every port at once; each stops at its first real answer. With
// `untilFirst` the whole scan ends at the first module found, the other
// ports left where they are.
QVector<ScanResult> Scan(Session &session, const QVector<PortRef> &ports, const QVector<qint32> &rates,
                         bool untilFirst);

// Commands; each returns the exit code.
int CmdPorts(Session &s);
int CmdScan(Session &s);
int CmdRead(Session &s);
int CmdWrite(Session &s);
int CmdDump(Session &s);
int CmdApply(Session &s);
int CmdWatch(Session &s);
int CmdCalibrate(Session &s);
int CmdSurvey(Session &s);
// watch --stats: each station's line statistics, on stderr.
void PrintStationStats(Session &s);
int CmdReport(Session &s);

// Names given on the command line, checked against the table.
Failure RegistersNamed(const QStringList &names, QVector<const kt::RegisterInfo *> &out);

} // namespace ktctl
