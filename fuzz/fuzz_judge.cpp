// Fuzzes the judge of answers: whatever the line brings, in whatever pieces
// and at whatever times, nothing is credited to a request that does not fit
// it.
//
// Input: a sequence of operations, each a time step byte (x 250 us) and a
// kind byte, then the kind's own bytes:
//   send     station (0, 1 or 5), read of 1, 3 or 5 registers or a write
//            (bit 7 of that byte: written ahead of the held answer, where
//            the judge allows it), address byte, value byte, rate (9600 or
//            115200)
//   receive  a length byte (at most 40) and that many bytes; bit 7 of the
//            kind byte closes them with their CRC, so that valid frames of
//            every shape come often
//   lapse, finish (answered or not), confirm, clear
//
// Properties:
//  - a verdict other than Pending comes only while a request waits;
//  - an Answer is a whole frame with a good CRC that fits the request: its
//    station (when it asked one), its function, a read's byte count and
//    length, a write's echo byte for byte (but its station); an Exception carries the
//    request's function with the exception flag; Differs is a write's echo
//    of the same register with another value;
//  - after Answer, Exception or Differs no request waits;
//  - a request written ahead of a held answer: that answer is taken only
//    with an Answer or Exception of the request written ahead, and it fits
//    the request it answers as an Answer would;
//  - a frame is held for confirmation only while a request waits, and a
//    request may never be written before now.
#include <QByteArray>
#include <cstdint>
#include <string>

#include "codec/codec.h"
#include "fuzzinput.h"
#include "link/judge.h"

namespace {

using kt::fuzz::Hex;
using kt::link::Judge;
using kt::link::Request;

quint8 At(const QByteArray &b, int i) { return static_cast<quint8>(b.at(i)); }

std::string Describe(const Request &r, const QByteArray &frame)
{
    return "request " + Hex(r.frame()) + ", frame " + Hex(frame);
}

void CheckVerdict(const Judge::Step &step, bool waited, const Request &r)
{
    const QByteArray &f = step.answer;
    switch (step.verdict) {
    case Judge::Verdict::Pending:
        return;
    case Judge::Verdict::Corrupt:
    case Judge::Verdict::AskAgain:
        KT_FUZZ_CHECK(waited, Describe(r, f));
        return;
    case Judge::Verdict::Answer:
        KT_FUZZ_CHECK(waited, Describe(r, f));
        KT_FUZZ_CHECK(f.size() >= 4 && kt::CheckCRC(f, static_cast<quint16>(f.size())), Describe(r, f));
        KT_FUZZ_CHECK(r.station == 0 || At(f, 0) == r.station, Describe(r, f));
        KT_FUZZ_CHECK(At(f, 1) == r.function, Describe(r, f));
        if (r.isRead())
            KT_FUZZ_CHECK(At(f, 2) == 2 * r.word && f.size() == r.answerBytes(), Describe(r, f));
        else   // station 0 may be answered with the module's own address
            KT_FUZZ_CHECK(f.size() == kt::modbus::kWriteEchoBytes && f.mid(1, 5) == r.frame().mid(1, 5), Describe(r, f));
        return;
    case Judge::Verdict::Exception:
        KT_FUZZ_CHECK(waited, Describe(r, f));
        KT_FUZZ_CHECK(f.size() == kt::modbus::kExceptionBytes && kt::CheckCRC(f, static_cast<quint16>(f.size())),
                      Describe(r, f));
        KT_FUZZ_CHECK(At(f, 1) == (r.function | kt::modbus::kExceptionFlag), Describe(r, f));
        KT_FUZZ_CHECK(r.station == 0 || At(f, 0) == r.station, Describe(r, f));
        return;
    case Judge::Verdict::Differs:
        KT_FUZZ_CHECK(waited && !r.isRead(), Describe(r, f));
        KT_FUZZ_CHECK(f.size() == kt::modbus::kWriteEchoBytes && kt::CheckCRC(f, static_cast<quint16>(f.size())),
                      Describe(r, f));
        KT_FUZZ_CHECK(f.mid(1, 3) == r.frame().mid(1, 3) && f.mid(4, 2) != r.frame().mid(4, 2), Describe(r, f));
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kt::fuzz::Input in(data, size);
    Judge judge;
    Request request;
    Request prior;   // the request whose answer was held when another was written ahead
    qint64 now = 0;
    int ops = 0;
    while (!in.empty() && ops++ < 200) {
        now += qint64(in.byte()) * 250;
        const uint8_t kind = in.byte();
        const bool waited = judge.waiting();
        Judge::Step step;
        switch (kind % 6) {
        case 0: {
            static const quint8 stations[] = {0, 1, 5};
            static const quint16 counts[] = {1, 3, 5};
            const quint8 station = stations[in.byte() % 3];
            const uint8_t shapeByte = in.byte();
            const uint8_t shape = shapeByte % 4;
            const auto address = static_cast<quint16>(in.byte() % 16);
            const auto value = static_cast<quint16>(in.byte());
            const qint32 rate = in.byte() % 2 ? 115200 : 9600;
            const Request next =
                shape < 3 ? Request::read(address, counts[shape], station) : Request::write(address, value, station);
            if (shapeByte & 0x80 && judge.canSendAhead(next, now, rate)) {
                prior = request;
                request = next;
                step = judge.sentAhead(request, now, rate);
                KT_FUZZ_CHECK(judge.prior() && *judge.prior() == prior, Hex(request.frame()));
                break;
            }
            request = next;
            step = judge.sent(request, now, rate);
            break;
        }
        case 1: {
            QByteArray bytes = in.bytes(in.byte() % 41);
            if (kind & 0x80 && !bytes.isEmpty()) {
                quint8 lo = 0, hi = 0;
                kt::GetCRC(bytes, static_cast<quint16>(bytes.size()), lo, hi);
                bytes.append(static_cast<char>(lo));
                bytes.append(static_cast<char>(hi));
            }
            step = judge.received(bytes, now);
            break;
        }
        case 2:
            step = judge.lapsed(now);
            break;
        case 3:
            judge.finished(now, in.byte() % 2);
            break;
        case 4:
            if (const std::optional<qint64> at = judge.confirmAtUs())
                now = std::max(now, *at);
            step = judge.confirm(now);
            break;
        case 5:
            KT_FUZZ_CHECK(judge.clearAtUs(request, now, 9600) >= now, Hex(request.frame()));
            break;
        }
        if (step.prior == Judge::Prior::Taken) {
            KT_FUZZ_CHECK(step.verdict == Judge::Verdict::Answer || step.verdict == Judge::Verdict::Exception,
                          Describe(prior, step.priorAnswer));
            Judge::Step taken;
            taken.verdict = Judge::Verdict::Answer;
            taken.answer = step.priorAnswer;
            CheckVerdict(taken, true, prior);
        }
        CheckVerdict(step, waited, request);
        if (step.verdict == Judge::Verdict::Answer || step.verdict == Judge::Verdict::Exception
            || step.verdict == Judge::Verdict::Differs)
            KT_FUZZ_CHECK(!judge.waiting(), Hex(step.answer));
        KT_FUZZ_CHECK(judge.waiting() || !judge.confirmAtUs(), Hex(request.frame()));
    }
    return 0;
}
