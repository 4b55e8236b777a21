#pragma once
// Where the trend window's readings come from: the live value (and the
// device temperature) read through the request/answer layer on the port the
// main window has open.
//
// The readings ask the line's owner for the line: a request goes out only
// while the classic cycle awaits nothing (LineFree) and no one else holds
// the line; a classic press made meanwhile waits in the owner's queue until
// the reading gives the line back. No answer is ever taken by the other side.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace kt {

namespace link {
class Line;
struct Answer;
}

class TrendSource : public QObject
{
    Q_OBJECT
public:
    enum class Start { Started, Busy, Closed };
    struct Reading
    {
        std::optional<qint16> live;         // raw register value; empty: no answer
        std::optional<qint16> temperature;  // asked for and answered
        QString failure;                    // why the live value did not come
        bool cancelled = false;             // given up before the answer: no sample
    };

    using QObject::QObject;
    // Starts one reading; `reading` follows from the event loop (also when
    // it is cancelled, marked so). Busy: the
    // line is in use now, ask again shortly; Closed: no port is open.
    virtual Start request(bool withTemperature) = 0;
    virtual void cancel() = 0;
    virtual bool lineTaken() const = 0;
    // The open line's rate (0 when closed) and the input type chosen in the
    // window, which scales and names the live value.
    virtual qint32 rate() const = 0;
    virtual int sensorPosition() const = 0;

signals:
    void reading(const kt::TrendSource::Reading &reading);
    void lineReleased();
};

// The source of the program: the window's line, and what the window says of
// its classic cycle.
class LinkTrendSource : public TrendSource
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<bool()> lineFree;      // the classic cycle awaits nothing
        std::function<int()> sensorPosition;
    };
    LinkTrendSource(link::Line *line, Hooks hooks, QObject *parent = nullptr);
    ~LinkTrendSource() override;

    Start request(bool withTemperature) override;
    void cancel() override;
    // Ends any reading and lets go of the port for good: the serial routines
    // the link reads through are about to go (the window is closing).
    void detach();
    bool lineTaken() const override { return m_taken; }
    qint32 rate() const override;
    int sensorPosition() const override;

private:
    void ask(quint16 address);
    void onFinished(const link::Answer &answer);
    void release();

    QPointer<link::Line> m_line;
    Hooks m_hooks;
    bool m_taken = false;
    bool m_withTemperature = false;
    bool m_askedTemperature = false;
    Reading m_reading;
};

} // namespace kt
