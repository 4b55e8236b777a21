// Which failed DTR/RTS changes mean only "this port has no modem lines".
#include <QSerialPort>
#include <QtTest>

#include "serial/qtserialio.h"

#ifdef Q_OS_WIN
#include <winerror.h>
constexpr int kNotSupported = ERROR_NOT_SUPPORTED;
constexpr int kBadCommand = ERROR_BAD_COMMAND;
constexpr bool kWindows = true;
#else
constexpr int kNotSupported = 50;   // the same numbers, for the same rows
constexpr int kBadCommand = 22;
constexpr bool kWindows = false;
#endif

using namespace kt;

// Runs isNoModemLinesError over a table. QtTest calls noModemLines once per row that
// noModemLines_data adds, and each row pairs an error code and its text with the verdict wanted.
class TestModemLines : public QObject
{
    Q_OBJECT
private slots:
    void noModemLines_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("unsupported operation: no lines")
            << int(QSerialPort::UnsupportedOperationError) << QStringLiteral("Unsupported") << true;
        // The text comes from qt_error_string, so it is in whatever wording this system uses. The
        // expected value is kWindows because the same number earns a true verdict on Windows and
        // counts as a fault elsewhere.
        QTest::newRow("unknown error saying not supported: no lines on Windows only")
            << int(QSerialPort::UnknownError) << qt_error_string(kNotSupported) << kWindows;
        QTest::newRow("unknown error saying anything else: a fault")
            << int(QSerialPort::UnknownError) << qt_error_string(kBadCommand) << false;
        QTest::newRow("unknown error without text: a fault")
            << int(QSerialPort::UnknownError) << QString() << false;
        // Same text as the row that passes on Windows, but with ResourceError: the words count
        // only beside UnknownError, so a vanished device stays a fault on every platform.
        QTest::newRow("device gone saying not supported: a fault")
            << int(QSerialPort::ResourceError) << qt_error_string(kNotSupported) << false;
        QTest::newRow("no error: a fault, not a port without lines")
            << int(QSerialPort::NoError) << QString() << false;
    }
    void noModemLines()
    {
        QFETCH(int, error);
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(isNoModemLinesError(error, text), expected);
    }
};

QTEST_GUILESS_MAIN(TestModemLines)
#include "tst_modemlines.moc"
