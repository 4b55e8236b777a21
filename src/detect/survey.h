#pragma once
// A survey of one line: every station asked in turn (1..247, or a list), at
// each rate given, for the five-register block; each module that answers
// then gives its device temperature and input type, so that its live value
// can be scaled. One request after another, as one line allows, and a
// silent station given up as soon as the line allows: the fast search's
// turnaround allowance (kFastScanTurnaroundMs) and no second attempt. At
// 9600 a silent station costs its 8.3 ms request, 50 ms and 3.6 ms of frame
// gap: 247 stations in about 15 s.
//
// It runs inside the event loop on a Link someone else owns (the port open),
// and changes the line's rate through the owner's callback; the owner may
// make a new Link for the new rate, so the survey asks for it each time.
#include <QObject>
#include <QVector>

#include <functional>
#include <optional>

#include "link/link.h"

namespace kt {

struct SurveyModule
{
    int station = 0;
    qint32 rate = 0;
    QVector<quint16> block;              // registers 0x0000..0x0004
    std::optional<quint16> temperature;  // register 0x0005, when it answered
    int inputPosition = -1;              // register 0x0007; -1 unknown
    qint64 answerUs = 0;                 // the block's answer time
};

// "1-247", "3,5,10-12": stations 1..247 in the order given, each once;
// false and *error on anything else.
bool ParseStationList(const QString &text, QVector<int> &out, QString *error);

// The silent-station cost the survey allows, in microseconds at `rate`:
// from the write, the request's own line time, the turnaround allowance
// and the frame gap (9600: 8.3 + 50 + 3.6 = 62 ms).
qint64 SurveyGiveUpUs(qint32 rate);

// Whether a failed answer at station 0 has the look of several modules
// answering at once: bytes of the expected answer's length and shape (the
// station, the function) whose CRC fails. One noisy module gives that
// rarely; a bus of modules at station 0 gives it every time.
bool LooksLikeSeveralAnswering(const link::Request &request, const link::Answer &answer);
// What to tell the user then (English, for the command-line tool).
QString SeveralAnsweringHint();

class Survey : public QObject
{
    Q_OBJECT
public:
    // Sets the line to a rate; false and *error when it cannot.
    using SetRate = std::function<bool(qint32 rate, QString *error)>;
    using LinkOf = std::function<link::Link *()>;

    Survey(LinkOf link, SetRate setRate, QVector<int> stations, QVector<qint32> rates,
           QObject *parent = nullptr);
    ~Survey() override;

    void start();
    // Ends after the request out; finished(true) follows.
    void stop();
    bool running() const { return m_running; }
    const QVector<SurveyModule> &modules() const { return m_found; }
    int total() const { return int(m_stations.size() * m_rates.size()); }
    int asked() const { return m_asked; }

signals:
    void progress(int asked, int total, int station, qint32 rate);
    void found(const kt::SurveyModule &module);
    void rateRefused(qint32 rate, const QString &reason);
    void finished(bool stopped);

private:
    void next();
    void askBlock();
    void onBlock(const link::Answer &a);
    void askDetail(quint16 address);
    void end(bool stopped);

    link::Link &line() const { return *m_linkOf(); }

    LinkOf m_linkOf;
    SetRate m_setRate;
    QVector<int> m_stations;
    QVector<qint32> m_rates;
    link::Timing m_savedTiming;
    int m_rateIndex = 0;
    int m_stationIndex = -1;
    int m_asked = 0;
    bool m_running = false;
    bool m_stopping = false;
    SurveyModule m_current;
    QVector<SurveyModule> m_found;
    quint64 m_generation = 0;
};

} // namespace kt

Q_DECLARE_METATYPE(kt::SurveyModule)
