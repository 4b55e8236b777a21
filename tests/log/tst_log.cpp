// The monitor's record, its file, and the trend's sample store: bounds,
// order, what a saved file holds, why a save fails, and the statistics.
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <tuple>
#include <unistd.h>

#include "log/monitorrecord.h"
#include "log/recordfile.h"
#include "log/trendstore.h"

using namespace kt;

namespace {

// A wall-clock instant in local time.
qint64 at(int h, int m, int s, int ms, int day = 31)
{
    // The date is fixed to December 2026 and read in the machine's own zone. The millisecond value
    // therefore differs between zones, but text formatted back in local time gives the same clock
    // reading everywhere, which the comparisons of time text rely on.
    return QDateTime(QDate(2026, 12, day), QTime(h, m, s, ms)).toMSecsSinceEpoch();
}

// These values reappear word for word in the header text that savedFileHoldsHeaderAndEveryLine
// expects, so a change here has to be made there too.
RecordHeader header()
{
    RecordHeader h;
    h.program = "ktsetup";
    h.version = "1.0.0";
    h.port = "COM1";
    h.device = "/dev/pts/7";
    h.rate = 9600;
    h.saved = QDateTime(QDate(2026, 12, 31), QTime(14, 5, 0));
    return h;
}

QStringList bodyLines(const QByteArray &file)
{
    QStringList lines = QString::fromUtf8(file).split('\n');
    // A file that ends in a newline splits into one empty piece after its last line. Only that
    // piece goes; an empty line further up would stay and fail the comparison.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Header lines and date lines both start with "# ". The loop stops at the first date line
    // because that one belongs to the body and marks where the day changes.
    while (!lines.isEmpty() && lines.first().startsWith("# ") && !lines.first().startsWith("# 日期"))
        lines.removeFirst();
    return lines;
}

} // namespace

// QtTest runs each private slot as a test and takes the rows from the slot of the same name ending
// in _data. A failed QCOMPARE or QVERIFY returns from the slot at once, so later lines of that
// slot do not run. Each slot builds its own record or store, so the order of the slots does not
// matter.
class TestLog : public QObject
{
    Q_OBJECT
private slots:
    void entriesKeepTheirLinesAndTimes()
    {
        MonitorRecord r;
        // append returns the entry's sequence number, counted from 0. The CR LF inside the text
        // makes this one entry of two lines.
        QCOMPARE(r.append(1000, u"发送: \r\n00 03 00 00 00 01 85 DB"), quint64(0));
        QCOMPARE(r.append(1010, u"→ 实时数据 25.3 ℃", MonitorRecord::Kind::Decoding), quint64(1));
        // A lone CR is a line break as well and is held as LF. The lines add up to 2 + 1 + 2 = 5
        // in 3 entries.
        QCOMPARE(r.append(1020, u"a\rb"), quint64(2));
        QCOMPARE(r.lineCount(), 5);
        QCOMPARE(r.entryCount(), 3);
        QStringList seen;
        // The first argument is the lowest sequence wanted, so entry 0 is passed over. Returning
        // true asks for the next entry.
        r.forEach(1, [&](const MonitorRecord::Entry &e) {
            seen << QStringLiteral("%1 %2 %3").arg(e.sequence).arg(e.msecs).arg(QString::fromUtf8(e.text));
            return true;
        });
        QCOMPARE(seen, (QStringList{"1 1010 → 实时数据 25.3 ℃", "2 1020 a\nb"}));
        seen.clear();
        // The walk starts at the newest entry. Entry 2 returns true and entry 1 returns false,
        // which ends the walk after entry 1 was seen, so entry 0 never arrives although the lower
        // limit is 0.
        r.forEachBackward(0, [&](const MonitorRecord::Entry &e) {
            seen << QString::number(e.sequence);
            return e.sequence > 1;
        });
        QCOMPARE(seen, (QStringList{"2", "1"}));
    }

    // The record keeps at least the bound and at most one chunk more,
    // whichever of lines and bytes is reached first, and always the newest.
    void boundsInLinesAndBytes_data()
    {
        QTest::addColumn<int>("lineLength");
        QTest::addColumn<int>("appends");
        QTest::addColumn<bool>("bytesBind");
        QTest::newRow("a million and more short lines") << 20 << 1100000 << false;
        // A 20 KB frame that passes the CRC is a 60 KB line of hex.
        QTest::newRow("20 KB frames") << 60000 << 1500 << true;
    }
    void boundsInLinesAndBytes()
    {
        QFETCH(int, lineLength);
        QFETCH(int, appends);
        QFETCH(bool, bytesBind);
        MonitorRecord r;
        // The letter is ASCII and takes one byte in UTF-8, so lineLength is also the number of
        // text bytes in a line. The second row thus appends 60000 * 1500 = 90,000,000 bytes.
        const QString line(lineLength, QLatin1Char('A'));
        // The loop index is passed as the time and equals the sequence number append hands out.
        // The checks on the newest and oldest entries depend on that match.
        for (int i = 0; i < appends; ++i)
            r.append(i, line);
        QCOMPARE(r.nextSequence(), quint64(appends));
        if (bytesBind) {
            QVERIFY(r.byteCount() >= MonitorRecord::kDefaultMaxBytes);
            // Space is given back a chunk at a time, so the total may exceed the bound by 256 KiB
            // plus one line that did not fit in the chunk.
            QVERIFY(r.byteCount() <= MonitorRecord::kDefaultMaxBytes + 256 * 1024 + lineLength);
            QVERIFY(r.lineCount() < MonitorRecord::kDefaultMaxLines);
        } else {
            QVERIFY(r.lineCount() >= MonitorRecord::kDefaultMaxLines);
            QVERIFY(r.lineCount() <= MonitorRecord::kDefaultMaxLines + 8192);
        }
        // A first sequence above 0 proves that old entries were really dropped. Without this check
        // the lower limits above could also hold for a record that never trims.
        QVERIFY(r.firstSequence() > 0);
        qint64 newest = -1, oldest = -1;
        // Both callbacks return false straight away, so each walk visits a single entry: the last
        // one here, the first one held in the next line.
        r.forEachBackward(0, [&](const MonitorRecord::Entry &e) { newest = e.msecs; return false; });
        r.forEach(0, [&](const MonitorRecord::Entry &e) { oldest = e.msecs; return false; });
        QCOMPARE(newest, qint64(appends - 1));
        QCOMPARE(oldest, qint64(r.firstSequence()));
    }

    void timeStampText()
    {
        // One object serves all the calls, as it keeps the date of the last time it was given. The
        // calls stay within a second, move to the next one and then jump back to midnight, so text
        // kept from an earlier call would show up as a wrong result.
        TimeStampText t;
        QCOMPARE(t(at(14, 3, 27, 512)), QStringLiteral("14:03:27.512 "));
        QCOMPARE(t(at(14, 3, 27, 7)), QStringLiteral("14:03:27.007 "));
        QCOMPARE(t(at(14, 3, 28, 90)), QStringLiteral("14:03:28.090 "));
        QCOMPARE(t.lastDate(), QStringLiteral("2026-12-31"));
        QCOMPARE(t(at(0, 0, 0, 0)), QStringLiteral("00:00:00.000 "));
    }

    void savedFileHoldsHeaderAndEveryLine()
    {
        MonitorRecord r;
        r.append(at(14, 3, 27, 512), u"发送: \r\n00 03 00 00 00 01 85 DB");
        r.append(at(14, 3, 27, 540), u"接收: \r\n00 03 02 00 FD 44 05");
        r.append(at(14, 3, 27, 540), u"→ 实时数据 25.3 ℃", MonitorRecord::Kind::Decoding);
        r.append(at(23, 59, 59, 999), u"x");
        // The helper cannot name a day in January, so two days of 86,400,000 ms are added to 30
        // December 00:00:00.001, which gives 1 January 2027 at the same clock time.
        r.append(at(0, 0, 0, 1, 30) + 2 * 86400000LL, u"y");   // the next day
        // The same record is saved twice, without and with its decoding entries. Each pass has its
        // own temporary folder, so the second save does not meet the first file.
        for (bool decoding : {false, true}) {
            QTemporaryDir dir;
            const QString path = dir.filePath("record.txt");
            const RecordSaveResult res = SaveRecord(path, r, header(), decoding);
            QVERIFY2(res.ok, qPrintable(res.reason));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray all = f.readAll();
            const QString text = QString::fromUtf8(all);
            // The header is the same in both passes. Its 7 is the line count of the whole record,
            // 2 + 2 + 1 + 1 + 1, even when the decoding line is left out of the body.
            QVERIFY(text.startsWith("# ktsetup 1.0.0 监视记录\n# 保存时间: 2026-12-31 14:05:00\n"
                                    "# 串口: COM1 (/dev/pts/7), 波特率: 9600\n# 行数: 7 (自 2026-12-31 14:03:27.512)\n"));
            // Each line of a two-line entry carries the entry's time, so a line can be read
            // without the one above it.
            QStringList expected{"14:03:27.512 发送: ", "14:03:27.512 00 03 00 00 00 01 85 DB",
                                 "14:03:27.540 接收: ", "14:03:27.540 00 03 02 00 FD 44 05"};
            if (decoding)
                expected << "14:03:27.540 → 实时数据 25.3 ℃";
            // The date line appears only between entries of different days; the first day is named
            // in the header instead.
            expected << "23:59:59.999 x" << "# 日期 2027-01-01" << "00:00:00.001 y";
            QCOMPARE(bodyLines(all), expected);
            // Date lines are not counted: with decoding the body has 8 lines, but the result
            // reports 7.
            QCOMPARE(res.lines, qsizetype(decoding ? 7 : 6));
        }
    }

    // A file that cannot be written says why; nothing of the record is lost
    // and an existing file is left as it was.
    void saveFailureNamesTheReason_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no write permission") << "readonly" << "没有写入权限";
        QTest::newRow("folder missing") << "missing" << "文件夹不存在";
    }
    void saveFailureNamesTheReason()
    {
        QFETCH(QString, where);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString path;
        if (where == "readonly") {
            // The superuser writes anywhere a permission bit forbids, but
            // not into the kernel's own file system.
            if (geteuid() == 0) {
                path = "/sys/ktsetup-record.txt";
            } else {
                QVERIFY(QDir(dir.path()).mkdir("ro"));
                // Without the write bit no file can be created in the folder. The execute bit
                // stays because the path below it could not be resolved otherwise, and the failure
                // would then have another cause.
                QFile::setPermissions(dir.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
                path = dir.filePath("ro/record.txt");
            }
        } else {
            path = dir.filePath("no/such/folder/record.txt");
        }
        MonitorRecord r;
        r.append(1, u"a");
        const RecordSaveResult res = SaveRecord(path, r, header(), false);
        QVERIFY(!res.ok);
        // Only the start of the reason is fixed, which leaves room for further detail after it.
        QVERIFY2(res.reason.startsWith(reason), qPrintable(res.reason));
        QCOMPARE(r.lineCount(), 1);
        QVERIFY(!QFile::exists(path));
        // Gives the write bit back before the temporary folder is cleaned up. Where "ro" was never
        // made, the call just fails and its result is ignored.
        QFile::setPermissions(dir.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void diskFullIsNamed()
    {
        // On Linux this device accepts an open but answers writes with "no space left".
        // WriteRecord takes a device that is already open, so it can be pointed here, where
        // SaveRecord takes a path.
        QFile full("/dev/full");
        if (!full.open(QIODevice::WriteOnly))
            QSKIP("no /dev/full here");
        MonitorRecord r;
        // The text comes to a few kilobytes, which QFile may keep in its buffer. The error may
        // therefore show only when the buffer is flushed, not at the first write.
        for (int i = 0; i < 100; ++i)
            r.append(i, u"接收: \r\n00 03 02 00 FD 44 05");
        const RecordSaveResult res = WriteRecord(full, r, header(), false);
        QVERIFY(!res.ok);
        QVERIFY2(res.reason.startsWith("磁盘已满"), qPrintable(res.reason));
        QCOMPARE(r.lineCount(), 200);
    }

    // ---- Trend samples ----

    void statisticsOfWhatIsInView()
    {
        TrendStore s;
        // 10 s of one sample a second: 20, 21, ... with a silent stretch.
        const float values[] = {20, 22, 24, 26};
        qint64 t = 0;
        // The temperature is half the value in each sample, so its mean must come out as 12 when
        // the value's mean is 24. A mix-up of the two series would be noticed.
        for (float v : values) { s.addValue(t, v, v / 2); t += 1000; }
        s.addMiss(t); t += 1000;
        s.addMiss(t); t += 1000;
        s.addValue(t, 28, 14); t += 1000;
        // The values are 20, 22, 24, 26 and 28, and the two misses do not enter the figures. The
        // squared distances from the mean of 24 add up to 16 + 4 + 0 + 4 + 16 = 40, and 40 / 5 =
        // 8: the deviation divides by the count, not by the count less one.
        const TrendStats all = s.stats(TrendStore::Series::Value, 0, t);
        QCOMPARE(all.count, 5);
        QCOMPARE(all.misses, 2);
        QCOMPARE(all.last, 28.0);
        QCOMPARE(all.min, 20.0);
        QCOMPARE(all.max, 28.0);
        QCOMPARE(all.mean, 24.0);
        QCOMPARE(all.stddev, std::sqrt(8.0));
        const TrendStats temp = s.stats(TrendStore::Series::Temperature, 0, t);
        QCOMPARE(temp.mean, 12.0);
        // Only the first two seconds in view.
        const TrendStats head = s.stats(TrendStore::Series::Value, 0, 1000);
        // Both ends of the range belong to it: the samples at 0 and at 1000 ms are counted, 20 and
        // 22, with mean 21 and deviation 1.
        QCOMPARE(head.count, 2);
        QCOMPARE(head.mean, 21.0);
        QCOMPARE(head.stddev, 1.0);
        QCOMPARE(head.misses, 0);
        // Nothing in view: no numbers, not zeros.
        QVERIFY(std::isnan(s.stats(TrendStore::Series::Value, 50000, 60000).mean));
        // This count covers the whole store, unlike the misses in the statistics, which cover the
        // range asked for.
        QCOMPARE(s.misses(), 2);
    }

    void missesAndBreaksSplitTheLine()
    {
        TrendStore s;
        s.addValue(0, 1);
        s.addValue(1000, 2);
        s.addMiss(2000);
        s.addValue(3000, 3);
        s.addBreak(4000);
        s.addValue(5000, 4);
        // The miss at 2000 and the break at 4000 each end a segment. A value standing alone
        // between them still comes back, as a segment of one point.
        const auto seg = s.segments(TrendStore::Series::Value, 0, 5000, 100);
        QCOMPARE(seg.size(), 3);
        QCOMPARE(seg[0], (QVector<QPointF>{{0, 1}, {1000, 2}}));
        QCOMPARE(seg[1], (QVector<QPointF>{{3000, 3}}));
        QCOMPARE(seg[2], (QVector<QPointF>{{5000, 4}}));
        // A break splits the line but is not a miss, so the count is 1.
        QCOMPARE(s.stats(TrendStore::Series::Value, 0, 5000).misses, 1);
    }

    // Thinning keeps each bucket's extremes, so a one-sample spike survives
    // a day drawn into a few hundred pixels.
    void thinningKeepsPeaks()
    {
        TrendStore s;
        for (int i = 0; i < 86400; ++i)
            s.addValue(qint64(i) * 1000, i == 40000 ? 99.0f : 20.0f);
        // A day of 86400 samples over 500 buckets puts about 173 samples in each. The spike at
        // index 40000 is a single one of them, which averaging or picking every nth sample could
        // lose.
        const auto seg = s.segments(TrendStore::Series::Value, 0, 86399000, 500);
        QCOMPARE(seg.size(), 1);
        // At most four points a bucket, so no more than 2000 of the 86400.
        QVERIFY(seg[0].size() <= 4 * 500);
        double top = 0;
        for (const QPointF &p : seg[0])
            top = std::max(top, p.y());
        QCOMPARE(top, 99.0);
        // The times must rise strictly, so a sample that is, say, both a bucket's first and its
        // lowest may appear only once.
        for (int i = 1; i < seg[0].size(); ++i)
            QVERIFY(seg[0][i].x() > seg[0][i - 1].x());
    }

    void boundedCapacityDropsTheOldest()
    {
        TrendStore s(1000);
        for (int i = 0; i < 2500; ++i) {
            if (i % 10 == 0)
                s.addMiss(i);
            else
                s.addValue(i, float(i));
        }
        QCOMPARE(s.size(), 1000);
        // Of the times 0 to 2499 the newest thousand remain, 1500 to 2499. A tenth of those are
        // misses, so the count of misses must fall when a miss is dropped: 250 were added, 100 are
        // left.
        QCOMPARE(s.firstTime(), qint64(1500));
        QCOMPARE(s.misses(), 100);
        // A day at one a second fits the default store.
        QVERIFY(TrendStore::kDefaultCapacity >= 86400);
    }

    // The blocks' summaries give the figures and the line of every sample:
    // statistics equal to one pass over the numbers, a thinned line whose
    // points are real samples, with the same ends and extremes and the
    // breaks where the samples break.
    void summariesStandForTheirSamples_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("missEvery");   // 0: none
        QTest::addColumn<int>("burst");       // misses in a row
        QTest::newRow("clean") << 300000 << 1 << 0 << 0;
        QTest::newRow("a miss now and then") << 300000 << 1 << 997 << 1;
        QTest::newRow("misses in bursts") << 300000 << 1 << 5000 << 40;
        QTest::newRow("a miss every other sample") << 260000 << 1 << 2 << 1;
        // The capacity is not a round number and 149999 samples are overwritten, so the oldest one
        // held lies at an odd place in the ring.
        QTest::newRow("the ring wrapped mid-block") << 400000 << 250001 << 3001 << 2;
    }
    void summariesStandForTheirSamples()
    {
        QFETCH(int, samples);
        QFETCH(int, capacity);
        QFETCH(int, missEvery);
        QFETCH(int, burst);
        // A capacity of 1 in the table stands for the store's default and is not used as a size.
        TrendStore s(capacity > 1 ? capacity : TrendStore::kDefaultCapacity);
        quint32 noise = 12345;
        for (int i = 0; i < samples; ++i) {
            // Unsigned arithmetic wraps by definition, so the sequence of numbers is the same in
            // every run and a failure can be repeated.
            noise = noise * 1103515245u + 12345u;
            const qint64 t = 1'700'000'000'000 + qint64(i) * 100;
            // The test for zero comes first because a remainder by zero is undefined. With 5000
            // and 40, the first 40 of every 5000 samples are misses.
            if (missEvery > 0 && i % missEvery < burst)
                s.addMiss(t);
            else
                s.addValue(t, 1000.0f + float(noise >> 20) / 64.0f + (i == samples / 3 ? 500.0f : 0.0f),
                           float(i % 50));
        }
        // The reference: every sample held, one by one.
        auto reference = [&](qint64 from, qint64 to) {
            TrendStats r;
            double sum = 0, squares = 0;
            for (qsizetype i = 0; i < s.size(); ++i) {
                const TrendSample x = s.at(i);
                if (x.msecs < from || x.msecs > to)
                    continue;
                if (x.kind == TrendSample::Kind::Miss)
                    ++r.misses;
                if (x.kind != TrendSample::Kind::Value)
                    continue;
                const double v = x.value;
                // The first value seeds both extremes, so whatever min and max start with in an
                // empty result does not matter.
                r.min = r.count == 0 ? v : std::min(r.min, v);
                r.max = r.count == 0 ? v : std::max(r.max, v);
                r.last = v;
                r.lastMsecs = x.msecs;
                sum += v;
                squares += v * v;
                ++r.count;
            }
            r.mean = sum / double(r.count);
            // Rounding can push the difference a little below zero when the values are nearly
            // equal, and the square root would then be NaN. The divisions need at least one value
            // in the range, which both ranges below provide.
            r.stddev = std::sqrt(std::max(0.0, squares / double(r.count) - r.mean * r.mean));
            return r;
        };
        const qint64 first = s.firstTime(), last = s.lastTime();
        // The first range covers the whole store. The second starts 7 ms after the sample at index
        // 12345, so the one at 12346 is its first, and ends exactly on the time of the sample 777
        // places before the last. Its ends thus cut into the data, where whole-block summaries
        // alone may not be enough.
        for (const auto &range : {std::pair<qint64, qint64>{first, last},
                                  std::pair<qint64, qint64>{first + 12345 * 100 + 7, last - 777 * 100}}) {
            const TrendStats got = s.stats(TrendStore::Series::Value, range.first, range.second);
            const TrendStats want = reference(range.first, range.second);
            QCOMPARE(got.count, want.count);
            QCOMPARE(got.misses, want.misses);
            QCOMPARE(got.min, want.min);
            QCOMPARE(got.max, want.max);
            QCOMPARE(got.last, want.last);
            QCOMPARE(got.lastMsecs, want.lastMsecs);
            // Adding up block by block rounds differently from one running sum, so mean and
            // deviation get a small tolerance. Counts and extremes involve no such sums and are
            // compared directly.
            QVERIFY2(std::abs(got.mean - want.mean) < 1e-9 * want.mean, qPrintable(QString::number(got.mean - want.mean)));
            QVERIFY(std::abs(got.stddev - want.stddev) < 1e-6);
        }

        const int buckets = 800;
        const auto thin = s.segments(TrendStore::Series::Value, first, last, buckets);
        // The same range and bucket count drawn from every sample serve as the reference for the
        // line drawn from the summaries.
        const auto every = s.segments(TrendStore::Series::Value, first, last, buckets,
                                      TrendStore::Thinning::EverySample);
        QVERIFY(!thin.isEmpty());
        QCOMPARE(thin.first().first(), every.first().first());
        QCOMPARE(thin.last().last(), every.last().last());
        auto extremes = [](const QVector<QVector<QPointF>> &segs) {
            double lo = 1e300, hi = -1e300;
            qsizetype points = 0;
            for (const auto &seg : segs)
                for (const QPointF &p : seg) {
                    lo = std::min(lo, p.y());
                    hi = std::max(hi, p.y());
                    ++points;
                }
            return std::tuple<double, double, qsizetype>(lo, hi, points);
        };
        const auto [thinLow, thinHigh, thinPoints] = extremes(thin);
        const auto [everyLow, everyHigh, everyPoints] = extremes(every);
        QCOMPARE(thinLow, everyLow);
        QCOMPARE(thinHigh, everyHigh);
        // A structured binding has to name all three parts, though only the extremes of the
        // reference are used.
        Q_UNUSED(everyPoints);
        // Breaks: where the samples break, at least as often as the store
        // holds blocks with a break, never more than drawing every sample.
        QVERIFY(thin.size() <= every.size());
        // Equal numbers of segments are not required, but an unbroken line must stay unbroken and
        // a broken one must not be joined into one.
        QCOMPARE(thin.size() == 1, every.size() == 1);
        // Every point is a sample's, in time order.
        QHash<qint64, float> held;
        // The times are 100 ms apart and so unique, which lets the time serve as the key.
        for (qsizetype i = 0; i < s.size(); ++i)
            held.insert(s.at(i).msecs, s.at(i).value);
        // The lowest possible value lets the first point pass. It is not reset between segments,
        // so the order must hold across the breaks too.
        qint64 previous = std::numeric_limits<qint64>::min();
        for (const auto &seg : thin)
            for (const QPointF &p : seg) {
                const qint64 t = qint64(p.x());
                QVERIFY(t > previous);
                previous = t;
                // The fallback of -1 matches no stored value, as those start at 1000, so a point
                // at a time no sample has fails here.
                QCOMPARE(float(p.y()), held.value(t, -1.0f));
            }
        // Few points where the samples are many.
        QVERIFY2(thinPoints <= qsizetype(4) * (buckets + 2) + 8 * thin.size(), qPrintable(QString::number(thinPoints)));
    }

    // A sample packs in 16 bytes: a full store is 16 MiB and its summaries.
    void aFullStoreIsSixteenMebibytes()
    {
        TrendStore s;
        // The extra 1000 samples push out the first 1000, so the oldest left has time 1000 and
        // value 1000 % 1000 = 0.
        for (qsizetype i = 0; i < TrendStore::kDefaultCapacity + 1000; ++i)
            s.addValue(i, float(i % 1000));
        QCOMPARE(s.size(), TrendStore::kDefaultCapacity);
        const qsizetype samples = TrendStore::kDefaultCapacity * 16;
        // The lower limit is 16 bytes a sample; the summaries may add at most a sixteenth, or one
        // byte a sample.
        QVERIFY2(s.memoryBytes() >= samples && s.memoryBytes() <= samples + samples / 16,
                 qPrintable(QString::number(s.memoryBytes())));
        QCOMPARE(s.firstTime(), qint64(1000));
        const TrendSample first = s.at(0);
        QCOMPARE(first.msecs, qint64(1000));
        QCOMPARE(first.value, 0.0f);
        QCOMPARE(first.kind, TrendSample::Kind::Value);
        QCOMPARE(s.stats(TrendStore::Series::Value, 0, s.lastTime()).count, TrendStore::kDefaultCapacity);
    }

    // The kind and the time share a word: times before the epoch, misses
    // and breaks come back as they went in.
    void kindsAndTimesComeBack_data()
    {
        QTest::addColumn<qint64>("msecs");
        QTest::newRow("the epoch") << qint64(0);
        // A negative time that is not a whole second shows whether the sign and the low digits
        // survive the packing.
        QTest::newRow("before the epoch") << qint64(-1001);
        QTest::newRow("today") << qint64(1'798'700'000'123);
    }
    void kindsAndTimesComeBack()
    {
        QFETCH(qint64, msecs);
        TrendStore s;
        s.addValue(msecs, -1.5f, 24.0f);
        // The miss has the same time as the value before it. Both are kept as separate samples, in
        // the order they were added.
        s.addMiss(msecs);
        s.addBreak(msecs + 1);
        QCOMPARE(s.at(0).msecs, msecs);
        QCOMPARE(s.at(0).kind, TrendSample::Kind::Value);
        QCOMPARE(s.at(0).temperature, 24.0f);
        QCOMPARE(s.at(1).msecs, msecs);
        QCOMPARE(s.at(1).kind, TrendSample::Kind::Miss);
        QCOMPARE(s.at(2).msecs, msecs + 1);
        QCOMPARE(s.at(2).kind, TrendSample::Kind::Break);
        QCOMPARE(s.misses(), 1);
    }

    void csvHoldsEverySample()
    {
        TrendStore s;
        s.addValue(at(14, 3, 27, 512), 25.3f, 25.1f);
        s.addMiss(at(14, 3, 28, 512));
        s.addBreak(at(14, 3, 29, 0));
        s.addValue(at(14, 3, 30, 7), -1.5f, 24.0f);
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        QVERIFY(s.writeCsv(buf, "℃", true));
        QByteArray data = buf.data();
        QVERIFY(data.startsWith("\xEF\xBB\xBF"));
        // The three bytes of the UTF-8 mark are skipped, and the empty last piece shows that the
        // file ends in a newline. Four samples give three rows: the break writes none, and the
        // miss leaves its numbers empty and fills the status column.
        QCOMPARE(QString::fromUtf8(data.mid(3)).split('\n'),
                 (QStringList{"时间,实时数据(℃),设备温度(℃),状态",
                              "2026-12-31 14:03:27.512,25.3,25.1,",
                              "2026-12-31 14:03:28.512,,,无应答",
                              "2026-12-31 14:03:30.007,-1.5,24,", ""}));
        QBuffer plain;
        plain.open(QIODevice::WriteOnly);
        // With false the temperature column disappears from the heading and the rows alike, and
        // the unit in the heading follows the argument.
        QVERIFY(s.writeCsv(plain, "mA", false));
        QVERIFY(QString::fromUtf8(plain.data()).contains("时间,实时数据(mA),状态\n2026-12-31 14:03:27.512,25.3,\n"));
    }
};

// This main creates a QCoreApplication, so the tests run without a display. The moc output is
// included after it because the class with Q_OBJECT is declared in a source file rather than a
// header.
QTEST_GUILESS_MAIN(TestLog)
#include "tst_log.moc"
