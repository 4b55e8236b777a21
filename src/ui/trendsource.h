#pragma once
// Where the trend window's readings come from: the live value (and the
// device temperature, and now and then the input type that scales it) read
// through the request/answer layer on the port the main window has open.
//
// Every exchange goes through one call, ask(), which queues it on the line's
// request/answer layer (link::Link::submit); the layer's judge keeps late,
// doubled and unasked frames from being taken as the trend's answers. The
// main window's classic reply cycle reads the same port through the
// connection's polling timer, so a reading starts only while the classic
// cycle awaits nothing (LineFree: no answer and no late answer of its own
// is due), the polling timer rests while it is out, and the window holds a
// classic press back until the line is handed back (lineReleased).
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

namespace kt {

class cComm;
namespace link {
class Link;
struct Answer;
struct Request;
}

class TrendSource : public QObject
{
    Q_OBJECT
public:
    enum class Start { Started, Busy, Closed };
    // What one reading asks for beside the live value.
    struct Ask
    {
        bool temperature = false;
        bool inputType = false;   // the module's input type, which scales the live value
    };
    struct Reading
    {
        std::optional<qint16> live;         // raw register value; empty: no answer
        std::optional<qint16> temperature;  // asked for and answered
        std::optional<int> inputType;       // asked for and answered: its position
        QString failure;                    // why the live value did not come
        bool cancelled = false;             // given up before the answer: no sample
        // What the live value's (and temperature's) exchanges took on the
        // line, from each request's write to its answer; 0 when none came.
        qint64 lineUs = 0;
    };

    using QObject::QObject;
    // Starts one reading; `reading` follows from the event loop (also when
    // it is cancelled, marked so). Busy: the line is in use now, ask again
    // shortly; Closed: no port is open.
    virtual Start request(const Ask &ask) = 0;
    virtual void cancel() = 0;
    virtual bool lineTaken() const = 0;
    // The open line's rate (0 when closed) and the input type chosen in the
    // window, which scales and names the live value until the module's own
    // has been read.
    virtual qint32 rate() const = 0;
    virtual int sensorPosition() const = 0;

signals:
    void reading(const kt::TrendSource::Reading &reading);
    void lineReleased();
};

// The source of the program: the window's connection, its polling timer,
// and what the window says of its classic cycle.
class LinkTrendSource : public TrendSource
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<bool()> lineFree;      // the classic cycle awaits nothing
        std::function<int()> sensorPosition;
        std::function<qint32()> rate;        // the rate the port was opened at
        std::function<int()> station;        // the station the window addresses (none: 0)
    };
    LinkTrendSource(cComm *comm, Hooks hooks, QObject *parent = nullptr);
    ~LinkTrendSource() override;

    Start request(const Ask &ask) override;
    void cancel() override;
    // Ends any reading and lets go of the port for good: the serial routines
    // the link reads through are about to go (the window is closing).
    void detach();
    bool lineTaken() const override { return m_taken; }
    qint32 rate() const override;
    int sensorPosition() const override;

private:
    enum class Step { Live, Temperature, InputType };
    // The one way the trend reaches the line: `request` queued on the
    // line's request/answer layer; its answer comes to onAnswer.
    void ask(const link::Request &request);
    void onAnswer(const link::Answer &answer);
    void next();
    void release();
    quint8 Station() const;

    QPointer<cComm> m_comm;
    Hooks m_hooks;
    std::unique_ptr<link::Link> m_link;
    bool m_taken = false;
    bool m_pollWasActive = false;
    QVector<Step> m_plan;         // what the reading out still asks, in order
    quint64 m_generation = 0;     // answers of a cancelled reading are not used
    QElapsedTimer m_clock;
    qint64 m_sentUs = 0;          // the write of the exchange out
    Reading m_reading;
};

} // namespace kt
