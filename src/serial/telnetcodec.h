#pragma once
// Telnet as a serial device server speaks it: the option negotiation, IAC
// escaping of the data, and the COM port control option (44) with which the
// client sets the server's serial port (rate, data size, parity, stop size)
// and purges its buffers. Plain values in, bytes out, and back; no sockets.
//
// Only what a Modbus client needs is implemented. The client offers
// COM-PORT-OPTION, BINARY in both directions (so that CR and NUL pass as
// they are) and SUPPRESS-GO-AHEAD, accepts those from the server and
// refuses every other option.
//
//     TelnetCodec t;
//     socket.write(t.start());
//     socket.write(TelnetCodec::setBaudRate(9600));
//     const TelnetCodec::Decoded d = t.feed(socket.readAll());
//     socket.write(d.reply);          // answers to the server's negotiation
//     line.append(d.data);            // the serial line's bytes, unescaped
#include <QByteArray>
#include <QVector>

namespace kt::telnet {

constexpr quint8 kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr quint8 kOptBinary = 0, kOptSga = 3, kOptComPort = 44;

// COM port control commands, client to server; the server answers with the
// same command plus kServerOffset.
namespace cpc {
constexpr quint8 kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4,
                 kSetControl = 5, kNotifyLineState = 6, kNotifyModemState = 7, kPurgeData = 12;
constexpr quint8 kServerOffset = 100;
// Values of SET-PARITY, SET-STOPSIZE and PURGE-DATA.
constexpr quint8 kParityNone = 1, kParityOdd = 2, kParityEven = 3, kParityMark = 4, kParitySpace = 5;
constexpr quint8 kStop1 = 1, kStop2 = 2, kStop15 = 3;
constexpr quint8 kPurgeReceive = 1, kPurgeTransmit = 2, kPurgeBoth = 3;
} // namespace cpc

// One COM port control message from the server: its command (without the
// server offset, so kSetBaudRate for an answer to SET-BAUDRATE) and value.
struct ComPortAnswer
{
    quint8 command = 0;
    QByteArray value;
    // The value read as a big-endian number (a rate: four bytes).
    quint32 number() const;
    bool operator==(const ComPortAnswer &o) const { return command == o.command && value == o.value; }
};

class TelnetCodec
{
public:
    // What the client asks for when the connection opens.
    QByteArray start();

    struct Decoded
    {
        QByteArray data;                 // serial line bytes
        QByteArray reply;                // to be sent back to the server
        QVector<ComPortAnswer> answers;  // in the order they came
    };
    // Takes bytes as they come from the server, in pieces of any size: an
    // escape or a subnegotiation cut between two reads is completed by the
    // next.
    Decoded feed(const QByteArray &in);

    // The server agreed to COM port control / refused it.
    bool comPortAgreed() const { return m_comPort == State::Yes; }
    bool comPortRefused() const { return m_comPort == State::No; }

    // Data for the serial line, each 0xFF doubled.
    static QByteArray escape(const QByteArray &data);
    // COM port control commands. A rate of 0 asks for the current rate
    // (and so for size 0, parity 0, stop size 0).
    static QByteArray setBaudRate(quint32 rate);
    static QByteArray setDataSize(quint8 bits);
    static QByteArray setParity(quint8 parity);
    static QByteArray setStopSize(quint8 stop);
    static QByteArray purgeData(quint8 which);
    // Any command with its value (escaped here).
    static QByteArray comPortCommand(quint8 command, const QByteArray &value);
    static QByteArray negotiation(quint8 verb, quint8 option);

private:
    enum class State { Unasked, Asked, Yes, No };
    void negotiate(quint8 verb, quint8 option, QByteArray &reply);
    void endSubnegotiation(Decoded &out);

    enum class Parse { Data, Iac, Verb, Sb, SbIac };
    Parse m_parse = Parse::Data;
    quint8 m_verb = 0;
    QByteArray m_sb;
    // Our side of each option we offer (WILL), and the server's side of
    // each option we ask it for (DO).
    State m_comPort = State::Unasked;
    State m_usBinary = State::Unasked, m_himBinary = State::Unasked;
    State m_usSga = State::Unasked, m_himSga = State::Unasked;
};

} // namespace kt::telnet
