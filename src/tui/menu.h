// Menus: the menu bar, pull-down menus and submenus, check entries, the clickable key
// hints of the bottom line, and the context menu of the right mouse button.
//
// Menus carry no actions of their own: every entry stands for a key code, normally the
// shortcut shown in its text, so a screen loop only ever deals with keys. Every screen
// loop reads its input through MenuGetEvent, which draws the screen's bar and hints
// when needed, runs the menus and passes every other key through.
#pragma once
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "core/input.h"
#include "core/keys.h"
#include "platform/base/types.h"

struct Button;

// ---- Screens that have menus -----------------------------------------------------------
constexpr u16 MenuScreenNone = 0;  // any number without a set: no menu, no hints
constexpr u16 MenuScreenFiles = 1;
constexpr u16 MenuScreenTree = 2;
constexpr u16 MenuScreenViewer = 3;
constexpr u16 MenuScreenAllocation = 5;
constexpr u16 MenuScreenHexEditor = 6;

// ---- The menu record ------------------------------------------------------------------
// Node flags.
constexpr u16 MenuTitle = 0x01;      // a title of the menu bar
constexpr u16 MenuEntry = 0x02;      // an entry of a pull-down menu or submenu
constexpr u16 MenuCheck = 0x04;      // an on/off entry shown with a check mark
constexpr u16 MenuSubEntry = 0x08;   // an entry of a submenu
constexpr u16 MenuOpensSub = 0x10;   // the entry opens a submenu (through child)
constexpr u16 MenuOpensOnly = 0xFFFF;  // key of an entry that only opens a submenu

// One chain through next holds each bar title followed by the entries of its pull-down
// menu; a submenu opener holds its submenu through child (the submenu's entries are
// chained among themselves) and its own next continues its menu.
struct MenuNode {
  MenuNode* prev = nullptr;   // for the first entry of a submenu: its opener
  MenuNode* next = nullptr;
  MenuNode* child = nullptr;  // first entry of the submenu this entry opens
  u16 checked = 0;            // 1: a check entry that is on
  u16 flags = 0;
  u16 key = 0;     // returned when chosen; a title's own Alt key; MenuOpensOnly
  u16 hotkey = 0;  // upper-case letter or digit choosing the entry in its open menu
  u16 row = 0, column = 0;  // where the node was drawn last
  u16 size = 0;    // displayed length; the common width of its menu once opened
  std::string text;  // tilde text
};

// The menus and the key hints of one screen. It owns its nodes and hint buttons.
struct MenuSet {
  std::vector<std::unique_ptr<MenuNode>> nodes;  // storage, in the order added
  MenuNode* first = nullptr;   // the first bar title
  Button* hints = nullptr;     // the hint buttons of row 24
  u16 hintMargin = 0;

  MenuSet() = default;
  MenuSet(const MenuSet&) = delete;
  MenuSet& operator=(const MenuSet&) = delete;
  MenuSet(MenuSet&& other) noexcept;
  MenuSet& operator=(MenuSet&& other) noexcept;
  ~MenuSet();
};

// Adds a node to the set behind previous (which may be null for the first node); a
// submenu entry added behind its opener becomes the opener's child. The text is copied
// and its displayed length counted. Out of memory is the fatal report "AddMenuNode".
MenuNode* AddMenuNode(MenuSet& set, MenuNode* previous, std::string_view text, u16 key,
                      u16 hotkey, u16 flags);
// Appends the " ~Help " title with its two entries; returns the last node.
MenuNode* AddHelpMenu(MenuSet& set, MenuNode* previous);

// Builds the menus and hints of a screen as its tables give them; the Mouse Velocity
// submenu of the file screen exists only in full-screen sessions. A screen without
// menus gives an empty set.
MenuSet BuildMenuSet(u16 screen, bool fullScreen);
// The screen's set, built on first use and kept for the run; null for a screen without
// menus.
MenuSet* ScreenMenuSet(u16 screen);

// ---- Running the menus ----------------------------------------------------------------
// The event getter of every screen loop: draws the screen's bar and hints when another
// screen or a dialog took their place, turns hint clicks into their keys, flips the
// check entry whose key arrives, opens the menus on F10, the titles' Alt keys and a
// click on a title, and passes every other key and mouse event through. Screens without
// menus get GetEvent's result directly.
u16 MenuGetEvent(u16 screen, std::string_view keyTemplate, InputEvent& event);
// Opens the menu of a bar title or a submenu opener and runs it; the chosen entry's key,
// or 0 when the menu was left without a choice. The screen under it is given back.
u16 RunMenu(MenuNode* first, MenuNode* opened);

// Draws the menu bar of the current screen without any highlight (row 0).
void MenuBarPlain();
// Clears the key-hint row 24.
void ClearHintLine();

// ---- Check entries ---------------------------------------------------------------------
// The state of the check entry with this key in the screen's menus (built on first use).
// Setting an entry that does not exist does nothing; reading one gives false.
void SetMenuCheck(u16 screen, u16 key, bool on);
bool MenuCheckState(u16 screen, u16 key);
// A switch that a check entry mirrors: MenuGetEvent copies the switch into the check
// mark before every event, so the mark is right however the switch was changed. A null
// reader ends the mirroring.
using MenuSwitchReader = bool (*)();
void MirrorMenuCheck(u16 screen, u16 key, MenuSwitchReader reader);

