#pragma once
// The main window's commands as data: every menu, submenu, toolbar, popup and item of the window's
// shell, in the order it is shown. The menus and toolbars are built from these tables, and tests walk
// the same tables, so a caption, shortcut or place is written down exactly once.
#include <QString>

#include <vector>

// Where items go. A container sits in its parent (a menu in the menu bar or in another menu, a toolbar
// submenu in its toolbar); toolbars and popups have no parent.
struct TShellContainer {
    enum class Kind { Menu, Toolbar, Popup };
    QString name;      // objectName
    QString parent;    // objectName of the menu bar, menu or toolbar it sits in; empty for toolbars, popups
    QString caption;
    Kind kind;
    QString icon;      // toolbar submenus only
    QString hint;
};

struct TShellCommand {
    enum Flag : unsigned {
        None = 0,
        Checkable = 1u << 0,
        Checked = 1u << 1,       // checked when the window is made
        Hidden = 1u << 2,        // never shown (a state item, or an item kept for its shortcut)
        Label = 1u << 3,         // a caption on a toolbar: no action, but it takes part in enabling
        SeparatorBefore = 1u << 4,
        Widget = 1u << 5,        // a control on a toolbar (gauge, combo box, label text)
    };
    QString name;        // objectName
    QString place;       // objectName of its container
    QString caption;
    QString shortcut;    // in QKeySequence's portable text ("Ctrl+P"), empty for none
    QString hint;
    QString icon;        // icon theme name, empty for none
    unsigned flags = None;
    QString group;       // items of one group are one-of-n (the group decides how a click behaves)
};

const std::vector<TShellContainer>& ShellContainers();
const std::vector<TShellCommand>& ShellCommands();

// The pages of the viewer area's page control pcMain, in order: objectName and caption.
struct TShellPage {
    QString name;
    QString caption;
};
const std::vector<TShellPage>& ShellPages();

// The nine tips of the tip-of-the-day dialog, in order.
const std::vector<QString>& ShellTips();
