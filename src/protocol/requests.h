#pragma once
// The requests behind the main window's read, set, on and off buttons.
//
// Each builder is named after its button and takes the values of the fields
// that button reads (texts as typed, list positions as QComboBox::currentIndex()
// gives them, -1 when nothing is selected). It returns what the button does,
// as data; the window runs it the same way for every button (frmMain::Press
// in src/ui/frmMain.cpp):
//
//     void frmMain::Press(const Request &r)
//     {
//         if (r.refused()) {              // nothing is sent, ReplyKind stays
//             // A box that does not block: no nested event loop.
//             ShowMessage(r.refusal == Refusal::Information ? MessageBoxRequest::Information
//                                                           : MessageBoxRequest::NoIcon,
//                         kAppTitle, r.message);
//             return;
//         }
//         // (Not while a tool's command runs; while the trend holds the
//         // line the press waits its turn; with quick read on it goes to
//         // the tools: see frmMain::Press.)
//         if (r.blankFirst) Apply(r.blank);   // Apply: see fields.h
//         ReplyKind = r.ReplyKind;
//         if (!r.blankFirst) Apply(r.blank);
//         // Closes the text with its CRC and sends it ("串口未打开!" when
//         // the port is closed); the reply tracker then waits for its answer
//         // and decodes it by ReplyKind (outcome.h, replies.h).
//         Send(r.text, r.group, r.valueText);
//     }
//
//     connect(Command8,  &QPushButton::clicked, this, [this] { Press(kt::Command8()); });
//     connect(Command21, &QPushButton::clicked, this,
//             [this] { Press(kt::Command21(fhGPRSaddr->text())); });
//     connect(Command6,  &QPushButton::clicked, this,
//             [this] { Press(kt::Command6(bt->currentIndex())); });
//
// The requests go to station 0x00 (Addressed below sends one to another
// station); reads ask function 03 for one register, writes use function 06. The text is the request without its CRC, two
// upper-case hex digits a byte, single spaces: "00 06 00 01 01 2C".
#include "protocol/fields.h"
#include "protocol/replykind.h"

#include <QString>

namespace kt {

enum class Refusal {
    None,        // the request is built; send it
    Plain,       // plain message box (OK button, no icon): no list selection
    Information, // message box with the information icon: a field's text cannot be sent
};

struct Request
{
    QString text;                      // request text without CRC; empty when refused
    qint32 ReplyKind = kReplyWriteEcho; // set before sending (even if the port is closed)
    FieldUpdates blank;                // read buttons: what to clear until the reply comes
    bool blankFirst = false;           // true: clear, then set ReplyKind; false: the reverse
    Refusal refusal = Refusal::None;
    QString message;                   // the box's text when refused
    // For the outcome line after the request: the group it belongs to, as the
    // user reads it ("站地址"), and for writes the value sent, as the user
    // chose it ("12", "20.0", "19200", "协议2", "打开").
    QString group;
    QString valueText;

    bool refused() const { return refusal != Refusal::None; }
};

// The last two digits of "00" followed by the upper-case hex of n, that is the
// low byte of n in two's complement: 5 -> "05", -1 -> "FF", 300 -> "2C".
QString Hex2(qint64 n);

// ---- Read buttons: ReplyKind for the register, and the field blanked. ----

Request Command8();   // "实时数据" live value: ReplyKind 2, then CH1 = " "
Request Command13();  // "设备温度(℃)": ReplyKind 6, then device = " "
Request Command20();  // "站地址设置": fhGPRSaddr = " ", then ReplyKind 9
Request Command2();   // "偏移值设置": just1 = " ", then ReplyKind 31
Request Command11();  // "输入类型": ReplyKind 7
Request Command7();   // "波特率": ReplyKind 10
Request Command10();  // "自动发送功能": autosenden black, then ReplyKind 3
Request Command9();   // "自动发送协议": ReplyKind 4
Request Command26();  // "自动发送时间间隔（S）": SNEDTIME = " ", then ReplyKind 5

// ---- Write buttons: ReplyKind 0, nothing blanked. ----

// Station address, register 0x0001. The text (surrounding blanks ignored,
// full-width digits accepted) is read as a number and rounded to a 32-bit
// integer v, halves to even; the bytes are Hex2(v / 256) and Hex2(v % 256)
// high byte and low byte of the register: 300 -> "01 2C", 65535 -> "FF FF".
// Only what the 16-bit register holds (0 to 65535) is sent; the module's own
// narrower range (1~247, 1~255) is left to the module, whose refusal comes
// back as an exception reply. Refused (Information) when the text is not a
// number or rounds outside 0~65535; the message names the field, quotes the
// text and gives 0~65535.
Request Command21(const QString &fhGPRSaddr);

// Zero offset, register 0x0004: the text × 10 rounded (halves to even) to a
// 16-bit two's complement word: -12.8 -> "FF 80", 12.7 -> "00 7F", 30 -> "01 2C".
// The module's range (-12.8~12.7) is not enforced. Refused (Information)
// when the text is not a number or its ten-fold value leaves -32768..32767.
Request Command3(const QString &just1);

// Input type, register 0x0007: the list position as sent ("00 06 00 07 00 FF"
// with nothing selected).
Request Command12(int sensorPosition);

// Module baud rate, register 0x0003: refused (Plain, "请先选择") when no
// position is selected (negative).
Request Command6(int btPosition);

Request Command19();  // "打开": automatic sending on, "00 06 00 0A 00 01"
Request Command22();  // "关闭": automatic sending off, "00 06 00 0A 00 00"

// Automatic sending protocol, register 0x000C: the list position as sent.
Request Command25(int protocolPosition);

// Automatic sending interval in seconds, register 0x000B: read and encoded
// like the station address (Command21); the message gives 0~65535 seconds.
Request Command27(const QString &SNEDTIME);

// The same request for `station` (1..247), whose module alone answers it on
// a line shared by several: the text's first byte becomes the station's.
// Station 0, and a refused request, come back exactly as given.
Request Addressed(Request request, int station);

} // namespace kt
