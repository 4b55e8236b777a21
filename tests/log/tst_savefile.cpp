// Saving a file whole or not at all, and the CSV writer: every way a save
// can fail names its reason and leaves what was there before untouched;
// cells that a spreadsheet would run as formulas are written as text.
#include <QBuffer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "log/csv.h"
#include "log/readfile.h"
#include "log/savefile.h"

using namespace kt;

namespace {

// These 22 bytes are laid down before a save, so a file that comes back with any other contents
// shows that the save touched it.
const QByteArray kOld = "what was there before\n";

// Gives true only for a program that started, ended by itself within ten seconds and returned 0.
// One that cannot be started makes waitForFinished() false, so a system without the program counts
// as a failure.
bool Run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A small file system of its own, for a disk that fills up or is read-only;
// mounting needs the superuser.
struct SmallDisk
{
    QString path;
    bool mounted = false;
    SmallDisk(const QString &at, const QString &options) : path(at)
    {
        QDir().mkpath(at);
        // The user check comes first, so mount is not even tried without the superuser. The result
        // also tells the destructor whether there is anything to unmount.
        mounted = geteuid() == 0
               && Run(QStringLiteral("mount"), {"-t", "tmpfs", "-o", options, "tmpfs", at});
    }
    ~SmallDisk()
    {
        if (mounted)
            Run(QStringLiteral("umount"), {path});
    }
};

// The marker text for an unreadable file keeps it distinct from an empty one, and shows up in the
// message of a failed comparison.
QByteArray Contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(cannot read)");
}

// The names in `folder` other than `keep`: a save that failed leaves no
// temporary file behind.
QStringList Others(const QString &folder, const QStringList &keep)
{
    // Hidden and System matter here: without them a leftover whose name starts with a dot, or one
    // that is not a regular file, would go unnoticed.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString &k : keep)
        names.removeAll(k);
    return names;
}

} // namespace

// Each slot works in a temporary folder of its own, so they can run singly or in any order. Where
// a slot has a twin ending in _data, Qt Test runs it once for each row. The saving tests look at
// the disk after the call as well as at the returned result.
class TestSaveFile : public QObject
{
    Q_OBJECT
private slots:
    void savesWholeAndReplaces()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        QVERIFY(SaveFile(path, kOld).ok);
        const SaveResult r = SaveFile(path, QByteArray("new\n"));
        QVERIFY2(r.ok, qPrintable(r.text));
        QCOMPARE(r.reason, SaveResult::None);
        // The count is that of the new contents, three letters and a line feed, not of the 22
        // bytes replaced.
        QCOMPARE(r.bytes, qint64(4));
        QCOMPARE(Contents(path), QByteArray("new\n"));
        QCOMPARE(Others(dir.path(), {"settings.json"}), QStringList());
    }

    void aLinkIsSavedThrough()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("real.csv");
        QVERIFY(SaveFile(target, kOld).ok);
        QVERIFY(QFile::link(target, dir.filePath("link.csv")));
        QVERIFY(SaveFile(dir.filePath("link.csv"), QByteArray("x\n")).ok);
        QCOMPARE(Contents(target), QByteArray("x\n"));
        // Putting a new file in the link's own place would leave the right contents under link.csv
        // but turn the link into a regular file. This check and the one on the target together
        // rule that out.
        QVERIFY(QFileInfo(dir.filePath("link.csv")).isSymLink());
    }

    void failuresKeepTheOldFile_data()
    {
        // The place selects the branch that sets the scene in the test. The reason travels as an
        // int, so the enum needs no registration with the meta-type system.
        QTest::addColumn<QString>("place");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("words");
        // Below Qt's 16 KiB write buffer a full disk only shows in the
        // flush; above it in the write itself. Both must fail.
        QTest::newRow("full disk, small file") << "full" << 100 << int(SaveResult::DiskFull) << "磁盘已满";
        // 1 << 20 is 1048576 bytes, sixteen times the whole 64 KiB disk, so it could not fit even
        // if the disk were empty.
        QTest::newRow("full disk, large file") << "full" << (1 << 20) << int(SaveResult::DiskFull) << "磁盘已满";
        QTest::newRow("read-only disk") << "readonly" << 100 << int(SaveResult::ReadOnly) << "磁盘只读";
        QTest::newRow("missing folder") << "missing" << 100 << int(SaveResult::NoFolder) << "文件夹不存在";
        QTest::newRow("a file where the folder should be") << "filefolder" << 100 << int(SaveResult::NoFolder) << "文件夹不存在";
        QTest::newRow("a FIFO") << "fifo" << 100 << int(SaveResult::NotAFile) << "不是普通文件";
        QTest::newRow("a device node") << "device" << 100 << int(SaveResult::NotAFile) << "不是普通文件";
        QTest::newRow("a folder in the way") << "folder" << 100 << int(SaveResult::IsFolder) << "是一个文件夹";
        QTest::newRow("the producer gives up") << "producer" << 100 << int(SaveResult::WriteFailed) << "写入失败";
    }
    void failuresKeepTheOldFile()
    {
        QFETCH(QString, place);
        QFETCH(int, size);
        QFETCH(int, reason);
        QFETCH(QString, words);
        QTemporaryDir dir;
        QString path = dir.filePath("old.csv");
        // Declared after the temporary folder and so destroyed before it: the disk is unmounted
        // first, and only then is the folder that holds its mount point removed.
        std::unique_ptr<SmallDisk> disk;
        QByteArray before = kOld;
        const auto prepareOld = [&](const QString &p) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(kOld), kOld.size());
        };
        if (place == "full" || place == "readonly") {
            disk = std::make_unique<SmallDisk>(dir.filePath("disk"), QStringLiteral("size=64k"));
            if (!disk->mounted)
                QSKIP("mounting a small disk needs the superuser");
            path = dir.filePath("disk/old.csv");
            // The old file has to be written now, since the next step leaves the disk either full
            // or read-only.
            prepareOld(path);
            if (place == "full") {
                // Fill what is left.
                QFile filler(dir.filePath("disk/filler"));
                // Unbuffered, so that each write reports what the disk really took. With a buffer
                // the loop could count bytes that are still in memory.
                QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
                // At most 16 blocks of 4096 bytes fit in 64 KiB, so the loop soon meets a short or
                // failed write and ends.
                while (filler.write(QByteArray(4096, 'f')) == 4096) {
                }
            } else {
                QVERIFY(Run("mount", {"-o", "remount,ro", disk->path}));
            }
        } else if (place == "missing") {
            path = dir.filePath("no/such/folder/old.csv");
        } else if (place == "filefolder") {
            prepareOld(dir.filePath("afile"));
            // The path leads through a regular file as if it were a folder. The parent name
            // therefore exists, and a test for mere existence would not notice the trouble.
            path = dir.filePath("afile/old.csv");
        } else if (place == "fifo") {
            // Nobody reads from this FIFO, so an ordinary blocking open for writing would hang.
            // The save has to find out what the path is before opening it that way.
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (place == "device") {
            // A node of its own (the null device's numbers) where the
            // superuser may make one; else the system's, which this user
            // cannot replace anyway.
            if (geteuid() != 0 || mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
                path = "/dev/null";
        } else if (place == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("old.csv"));
        } else {
            prepareOld(path);
        }
        const QFileInfo was(path);
        // Taken before the save, because afterwards the answer could describe what the save put
        // there. It is true for the full disk, the read-only disk and the producer; the other
        // places hold no old file to compare.
        const bool wasFile = was.isFile();

        const QByteArray bytes(size, 'n');
        // The producer hands over four bytes before it returns false, so the save is given up with
        // output already begun, and those bytes must not reach the old file.
        const SaveResult r = place == "producer"
                                 ? SaveFile(path, [](QIODevice &out) { out.write("half"); return false; })
                                 : SaveFile(path, bytes);
        QVERIFY(!r.ok);
        QCOMPARE(int(r.reason), reason);
        // Only the start is compared, which leaves the text free to go on with details after the
        // reason.
        QVERIFY2(r.text.startsWith(words), qPrintable(r.text));

        if (wasFile) {
            QCOMPARE(Contents(path), before);
            // The folder is that of the path, which for the small disk is its mount point. The
            // filler exists only in the full-disk rows; naming it elsewhere does no harm.
            QCOMPARE(Others(QFileInfo(path).absolutePath(), {"old.csv", "filler"}), QStringList());
        }
        // A save that renamed a finished file over the FIFO would make isFile() true here.
        if (place == "fifo")
            QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
        if (place == "device") {
            struct stat st {};
            QCOMPARE(stat(QFile::encodeName(path).constData(), &st), 0);
            QVERIFY(S_ISCHR(st.st_mode));
        }
        if (place == "folder")
            QVERIFY(QFileInfo(path).isDir());
        // The topmost missing folder is checked, so a save that created even part of the path on
        // its way to failing is caught.
        if (place == "missing")
            QVERIFY(!QFileInfo(dir.filePath("no")).exists());
    }

    void noPermissionIsNamed()
    {
        if (geteuid() == 0)
            QSKIP("the superuser ignores permission bits");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("ro"));
        // Read and execute without write: names in the folder can be looked up, but no file can be
        // created in it.
        QFile::setPermissions(dir.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const SaveResult r = SaveFile(dir.filePath("ro/x.csv"), kOld);
        // Write permission comes back before the checks, because a failed check returns at once
        // and the temporary folder could then not clear out a file left inside.
        QFile::setPermissions(dir.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(r.reason, SaveResult::NoPermission);
        QVERIFY2(r.text.startsWith("没有写入权限"), qPrintable(r.text));
    }

    // ---- Reading a settings file ----

    void readsOnlySmallRegularFiles_data()
    {
        // The kind is a keyword for the test to act on or, in the device rows, the path itself.
        // The size counts only for the kind "file".
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("reason");
        QTest::newRow("a small file") << "file" << qint64(300) << int(FileRead::None);
        QTest::newRow("an empty file") << "file" << qint64(0) << int(FileRead::None);
        // The limit itself is still accepted and one byte more is refused; this row and the next
        // pin down both sides.
        QTest::newRow("exactly the limit") << "file" << kSettingsFileLimit << int(FileRead::None);
        QTest::newRow("the limit and a byte") << "file" << kSettingsFileLimit + 1 << int(FileRead::TooLarge);
        QTest::newRow("missing") << "missing" << qint64(0) << int(FileRead::Missing);
        QTest::newRow("a folder") << "folder" << qint64(0) << int(FileRead::IsFolder);
        QTest::newRow("a FIFO without a writer") << "fifo" << qint64(0) << int(FileRead::NotAFile);
        QTest::newRow("a device without end") << "/dev/zero" << qint64(0) << int(FileRead::NotAFile);
        // Reading the null device yields no bytes, just like an empty file, so only its type can
        // tell it from the accepted empty row above.
        QTest::newRow("the null device") << "/dev/null" << qint64(0) << int(FileRead::NotAFile);
    }
    void readsOnlySmallRegularFiles()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, size);
        QFETCH(int, reason);
        QTemporaryDir dir;
        QString path = dir.filePath("m.json");
        if (kind == "file") {
            // The file object lives only in this block. Leaving it closes the file and flushes its
            // buffer, so the read below sees the full size.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(QByteArray(static_cast<qsizetype>(size), 'x')), size);
        } else if (kind == "folder") {
            path = dir.path();
        } else if (kind == "fifo") {
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind != "missing") {
            path = kind;
        }
        QElapsedTimer clock;
        clock.start();
        const FileRead r = ReadSmallFile(path);
        QVERIFY(clock.elapsed() < 2000);   // nothing waits for a writer
        QCOMPARE(int(r.reason), reason);
        QCOMPARE(r.ok, reason == FileRead::None);
        if (r.ok)
            QCOMPARE(r.bytes.size(), size);
        else
            QVERIFY(!ReadReasonText(r).isEmpty());
    }

    void readsAStreamUpToTheLimit()
    {
        QBuffer small;
        small.setData(QByteArray(10, 'a'));
        QVERIFY(small.open(QIODevice::ReadOnly));
        // The limit is passed in here, so ten bytes against a limit of 10 pass and eleven against
        // the same limit do not.
        QCOMPARE(ReadSmallStream(small, 10).bytes.size(), 10);
        QBuffer large;
        large.setData(QByteArray(11, 'a'));
        QVERIFY(large.open(QIODevice::ReadOnly));
        QCOMPARE(ReadSmallStream(large, 10).reason, FileRead::TooLarge);
    }

    // ---- CSV ----

    void csvCells_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain text") << "成功" << false << "成功";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("comma quoted") << "a,b" << false << "\"a,b\"";
        // The two inner quotes are doubled and the whole is wrapped in a pair: say "hi" becomes
        // "say ""hi""".
        QTest::newRow("quote doubled") << "say \"hi\"" << false << "\"say \"\"hi\"\"\"";
        QTest::newRow("line break quoted") << "a\nb" << false << "\"a\nb\"";
        QTest::newRow("carriage return inside quoted") << "a\rb" << false << "\"a\rb\"";
        QTest::newRow("equals is a formula") << "=1+2" << false << "'=1+2";
        QTest::newRow("plus is a formula") << "+4~+20MA" << false << "'+4~+20MA";
        QTest::newRow("minus is a formula") << "-150MV~+150MV" << false << "'-150MV~+150MV";
        QTest::newRow("at is a formula") << "@SUM(A1)" << false << "'@SUM(A1)";
        QTest::newRow("leading tab is a formula") << "\t=1" << false << "'\t=1";
        // The apostrophe goes inside the quotes, as the first character of the cell's value. A
        // leading tab gets the apostrophe alone, since a tab does not call for quotes.
        QTest::newRow("leading carriage return guarded and quoted") << "\r=1" << false << "\"'\r=1\"";
        QTest::newRow("guarded and quoted") << "=HYPERLINK(\"x\",\"y\")" << false << "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\"";
        QTest::newRow("a formula sign later is text") << "a=b" << false << "a=b";
        // This row and the next hold the same text. Only the declaration as a number decides
        // whether the minus sign is guarded.
        QTest::newRow("negative number stays a number") << "-1.5" << true << "-1.5";
        QTest::newRow("negative number as text is guarded") << "-1.5" << false << "'-1.5";
    }
    void csvCells()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QFETCH(QString, field);
        QCOMPARE(csv::Field(number ? csv::Cell::Number(text) : csv::Cell(text)), field);
    }

    void csvLine()
    {
        // One line passes through every treatment: plain text, a number, a guarded cell and a
        // quoted one. Commas join them, a single line feed ends the line, and the result is UTF-8
        // with no byte order mark in front.
        QCOMPARE(csv::Line({"时间", csv::Cell::Number(9600), "+4~+20MA", "a,b"}),
                 QString("时间,9600,'+4~+20MA,\"a,b\"\n").toUtf8());
        QCOMPARE(QByteArray(csv::kByteOrderMark), QByteArray("\xEF\xBB\xBF"));
    }
};

// The moc output included after this holds the meta-object code of the class above. As the class
// is defined in a source file, the program would not link without it.
QTEST_MAIN(TestSaveFile)
#include "tst_savefile.moc"
