#pragma once
// What the protocol functions ask the main window to show, as plain data.
//
// Both the read buttons (blanking a field before the request goes out) and
// the reply decoder (showing a register value) hand back a FieldUpdates. The
// window applies one with a single function and nothing else (frmMain::Apply
// in src/ui/frmMain.cpp):
//
//     void frmMain::Apply(const FieldUpdates &u)
//     {
//         if (u.CH1)        CH1->setText(*u.CH1);
//         if (u.device)     device->setText(*u.device);
//         if (u.fhGPRSaddr) fhGPRSaddr->setText(*u.fhGPRSaddr);
//         if (u.just1)      just1->setText(*u.just1);
//         if (u.SNEDTIME)   SNEDTIME->setText(*u.SNEDTIME);
//         if (u.bt)         bt->setCurrentIndex(*u.bt);        // bt rule already applied
//         if (u.sensor)     sensor->setCurrentIndex(*u.sensor);
//         if (u.Frame3)     Frame3->setTitle(*u.Frame3);       // after sensor
//         if (u.protocol)   protocol->setCurrentIndex(*u.protocol);
//         if (u.autosenden)
//             autosenden->setFillColor(QColor(u.autosenden->red(), u.autosenden->green(),
//                                             u.autosenden->blue()));
//     }
//
// Every position handed back is one the list has (given the list sizes the
// window passed in), so setting it never fails.
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace kt {

// A colour as the indicator stores it: red in the low byte, green in the
// middle byte, blue in the high byte (0x00BBGGRR).
struct BgrColour
{
    quint32 value = 0;

    constexpr int red() const { return static_cast<int>(value & 0xFFu); }
    constexpr int green() const { return static_cast<int>((value >> 8) & 0xFFu); }
    constexpr int blue() const { return static_cast<int>((value >> 16) & 0xFFu); }
    friend constexpr bool operator==(BgrColour a, BgrColour b) { return a.value == b.value; }
    friend constexpr bool operator!=(BgrColour a, BgrColour b) { return a.value != b.value; }
};

constexpr BgrColour kAutoSendOff{0x000000};     // black: off
constexpr BgrColour kAutoSendOn{0x0000FF};      // pure red: on
constexpr BgrColour kAutoSendUnknown{0x404040}; // dark grey: not known (at start, or unanswered)

// Named after the window's controls. An empty member leaves its control as it is.
struct FieldUpdates
{
    std::optional<QString> CH1;         // live value text
    std::optional<QString> device;      // device temperature text
    std::optional<QString> fhGPRSaddr;  // station address text
    std::optional<QString> just1;       // zero offset text
    std::optional<QString> SNEDTIME;    // automatic sending interval text
    std::optional<int> bt;              // module baud rate, list position
    std::optional<int> sensor;          // input type, list position
    std::optional<QString> Frame3;      // caption of the live-value group
    std::optional<int> protocol;        // automatic sending protocol, list position
    std::optional<BgrColour> autosenden; // automatic sending indicator fill
    // The list fields are not blanked by their read: when a read got no
    // answer they are shown greyed (false) until an answer shows them again
    // as current (true).
    std::optional<bool> btCurrent;
    std::optional<bool> sensorCurrent;
    std::optional<bool> protocolCurrent;

    bool isEmpty() const
    {
        return !CH1 && !device && !fhGPRSaddr && !just1 && !SNEDTIME && !bt && !sensor
            && !Frame3 && !protocol && !autosenden && !btCurrent && !sensorCurrent
            && !protocolCurrent;
    }
};

// The lists whose positions travel as register values. The window fills its
// drop-downs from these so that position and meaning cannot drift apart.
// `bt` (the module's own rate, register 0x0003) has no "56000", unlike the
// PC port's `Combt`.
QStringList BtEntries();        // "300" ... "115200", 11 entries
QStringList SensorEntries();    // "K" ... "+4~+20MA", 12 entries
QStringList ProtocolEntries();  // "协议1", "协议2"

constexpr int kBtEntries = 11;
constexpr int kSensorEntries = 12;
constexpr int kProtocolEntries = 2;

// The module's own rates by position, as register 0x0003 holds them and
// `bt` lists them (BtEntries are these as text).
inline constexpr std::array<qint32, kBtEntries> kModuleRates{300,   600,   1200,  2400,  4800,  9600,
                                                              19200, 38400, 43000, 57600, 115200};

// The module cannot run at 43000 baud: position 8 ("43000") in `bt` always
// ends as position 5 ("9600"). The window calls this on every selection the
// user makes in `bt` (click and on leaving the list) and selects the result;
// the decoder has already applied it to the positions it returns.
constexpr int kBt43000Position = 8;
constexpr int kBt9600Position = 5;
constexpr int ApplyBtRule(int btPosition)
{
    return btPosition == kBt43000Position ? kBt9600Position : btPosition;
}

// Caption of the live-value group for an input type position: "实时温度(℃)"
// for -1 (nothing chosen) to 7, "实时电压(MV)" for 8 and 9, "实时电流（MA)"
// for 10 and 11; an empty text for any other position (caption unchanged).
QString LiveValueCaption(int sensorPosition);

} // namespace kt
