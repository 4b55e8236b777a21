#pragma once
// The main window's controls as one table: each control's name, its
// container, its kind, its place in twips within the container, its font
// size and its texts, in the order the controls are made (later ones lie
// over earlier ones). BuildMainLayout makes the window's controls from it;
// the window then wires them to what they do. The table also gives the
// keyboard focus order.
//
// Texts are Chinese sources in the window's translation context
// ("kt::frmMain"), shown through its TextBook, so a change of language
// shows them again. An edit's text is its fixed initial content instead,
// which is not translated (numbers).
#include <QHash>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector>

#include "ui/twips.h"

class QWidget;

namespace kt {

class TextBook;

enum class ControlKind {
    Title,        // label: centred, bold, blue on the desktop's active-border grey
    Label,        // label, its text set by the window
    Group,        // group frame, its caption in the top border line
    Button,       // push button, never the default button
    Edit,         // one-line text box, centred
    List,         // drop-down list
    EditableList, // editable drop-down; its text is shown while nothing is chosen
    PortList,     // the port list, which looks again each time it opens
    Circle,       // filled circle
    Monitor,      // the monitor pane
};

// What a list is filled with.
enum class ListEntries {
    None,
    PortRates,   // the rates the PC's port can be opened at, each carrying its rate as item data
    ModuleRates, // the module's own rates, by position
    Sensors,     // the input types, by position
    Protocols,   // the automatic-send protocols, by position (translated)
};

// Font and behaviour beyond the kind's.
enum ControlFlag : unsigned {
    NoFlags = 0,
    SansFace = 1u << 0,   // the sans face of the newer texts instead of 宋体
    Selectable = 1u << 1, // its text can be selected with the mouse
    OnTop = 1u << 2,      // lies over the controls it overlaps, whatever the focus order did
};

struct ControlRow {
    const char *name;
    const char *parent; // null: the window itself
    ControlKind kind;
    int left, top, width, height; // twips, relative to the parent
    qreal points;                 // font size
    const char *text = nullptr;   // caption or shown text (an edit's: its initial content)
    const char *tip = nullptr;    // tooltip source
    ListEntries entries = ListEntries::None;
    unsigned flags = NoFlags;

    QRect pixels() const { return TwipsRect(left, top, width, height); }
};

// Point sizes of the window's fonts.
inline constexpr qreal kWindowPt = 14.25;
inline constexpr qreal kTitlePt = 27.75;
inline constexpr qreal kGroupPt = 10.5;
inline constexpr qreal kSmallPt = 9.0;

// The classic client area, in twips; the status line adds its height under it.
inline constexpr QSize kMainClientTwips{7425, 8760};

// Every control of the main window, parents before their children.
const QVector<ControlRow> &MainLayout();
// The keyboard focus chain, first to last.
const QVector<const char *> &MainFocusOrder();
// The window's fixed size in pixels: the client area and the status line.
QSize MainWindowSize();

// Makes every control of the table in `window` (sized, in the window's
// font), their texts kept in `texts`, and lays the focus chain out in
// MainFocusOrder. Returns the controls by name.
QHash<QString, QWidget *> BuildMainLayout(QWidget *window, TextBook &texts);

} // namespace kt
