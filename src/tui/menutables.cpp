// The menus and key hints of every screen that has them: the program's command
// vocabulary. Each entry stands for the key code that the screen's own command table
// handles; the texts carry the shortcut keys and are shown exactly as written here.
#include <span>

#include "tui/buttons.h"
#include "tui/menu.h"

namespace {

// Holds each screen's menus and key hints as constant rows and turns them into the linked nodes
// and buttons that the menu code runs on. The rows are flat: the level of a row and the rows
// before it decide where it is linked, so the order within a table is part of its meaning.
// BuildMenuSet looks up a screen's tables, links the menu rows in one pass, adds the Help menu and
// then chains the hint buttons. ScreenMenuSet calls it on the first use of a screen and keeps the
// result.
enum class Lv { Title, Entry, Check, Opener, Sub };

// Opener and Sub rows work as a group: the Sub rows must directly follow their Opener, since any
// other row ends the submenu.
struct MenuRow {
  Lv level;
  // AddMenuNode keeps at most 49 characters, the tilde included. A check mark is drawn over the
  // first displayed character and the submenu triangle over the last, so Check texts need a
  // leading blank.
  const char* text;
  // Character keys carry their character code (C is 0x43, Ctrl-C is 0x03); function and Alt keys
  // carry 0x100 plus the scan code, so F5 with scan code 0x3F is 0x13F.
  u16 key;
  // Compared with the key only while the entry's menu is open, and before the shortcut keys: S in
  // the file screen's Switches menu picks Split Screen, although 0x53 is the key of File Sort
  // Mode. 0 means no letter, and the entry then answers to its shortcut key alone.
  char hotkey;
  bool fullScreenOnly = false;  // only where the program paints its own pointer
};

struct HintRow {
  const char* text;
  u16 key;  // 0: a hint whose key is the arrow clicked
};

// Most of these keys also stand in kFileMenus, so a click on a hint and the menu entry reach the
// screen as the same code. A key that changes has to change in both places and in the screen's
// command handling.
constexpr HintRow kFileHints[] = {
    {"~ ESC ~", 0x1B},
    {"~\\ Root", 0x5C},
    {"~. Parent", 0x2E},
    {"~L Drive", 0x4C},
    {"~? Mask", 0x3F},
    {"~Alt-T~ree", 0x114},
    {"~Copy", 0x43},
    {"~Del", 0x44},
    {"~Edit", 0x45},
    {"~Move", 0x4D},
    {"~View", 0x56},
    {"~F10~ Menu", 0x144},
};

// The only table with Check, Opener and Sub rows. Marked / Move uses 0x1FF because the character
// code of Ctrl-M, 0x0D, already belongs to Execute File.
constexpr MenuRow kFileMenus[] = {
    {Lv::Title, " ~File ", 0x121, 0},
    {Lv::Entry, " ~Copy                C", 0x43, 'C'},
    {Lv::Entry, " ~Move                M", 0x4D, 'M'},
    {Lv::Entry, " ~Get                 G", 0x47, 'G'},
    {Lv::Entry, " ~Delete              D", 0x44, 'D'},
    {Lv::Entry, " ~Rename              R", 0x52, 'R'},
    {Lv::Entry, " ~View/HexEdit        V", 0x56, 'V'},
    {Lv::Entry, " ~Attributes          A", 0x41, 'A'},
    {Lv::Entry, " ~Print File List     P", 0x50, 'P'},
    {Lv::Entry, " ~Toggle File Mark    Space", 0x20, 'T'},
    {Lv::Entry, " Mar~k all Files      Ctrl-T", 0x14, 'K'},
    {Lv::Entry, " ~Seek & Scan Files   Ctrl-S", 0x13, 'S'},
    {Lv::Entry, " ~Execute File        Return", 0x0D, 'E'},
    {Lv::Entry, " ~File is Exec. Arg.  ALT-Return", 0x11C, 'F'},
    {Lv::Entry, " ~Zoom                Z", 0x5A, 'Z'},
    {Lv::Entry, " Show E~xt. Att.      X", 0x58, 'X'},
    {Lv::Opener, " ~Locate Filename             ", MenuOpensOnly, 'L'},
    {Lv::Sub, " ~Find String in Filename  F ", 0x46, 'F'},
    {Lv::Sub, " ~Next Occurrence          N ", 0x4E, 'N'},
    {Lv::Opener, " Select ~Files", MenuOpensOnly, 'F'},
    {Lv::Sub, " ~Include Mask    + ", 0x2B, 'I'},
    {Lv::Sub, " ~Exclude Mask    - ", 0x2D, 'E'},
    {Lv::Opener, " Case ~of Filename ", MenuOpensOnly, 'O'},
    {Lv::Sub, " Make ~Upper Case     F7 ", 0x141, 'U'},
    {Lv::Sub, " Make ~Lower Case     Shift-F7 ", 0x15A, 'L'},
    {Lv::Entry, " ~Quit QOR/2          Alt-X ", 0x12D, 'Q'},
    {Lv::Title, " ~Disk ", 0x120, 0},
    {Lv::Entry, " ~Change Volume Label       Alt-L  ", 0x126, 'C'},
    {Lv::Entry, " ~Log another Disk          L      ", 0x4C, 'L'},
    {Lv::Entry, " ~Attach Server to Drive    J ", 0x4A, 'A'},
    {Lv::Entry, " ~Detach Server from Drive  K ", 0x4B, 'D'},
    {Lv::Title, " ~Options ", 0x118, 0},
    {Lv::Entry, " ~Change To Root     \\ ", 0x5C, 'C'},
    {Lv::Entry, " ~Tree View          ALT-T ", 0x114, 'T'},
    {Lv::Entry, " Read Tree ~File     ALT-R ", 0x113, 'F'},
    {Lv::Entry, " Read ~Subtree       F9", 0x143, 'S'},
    {Lv::Entry, " ~Operating System   O ", 0x4F, 'O'},
    {Lv::Entry, " ~Refresh Entries    F5 ", 0x13F, 'R'},
    {Lv::Entry, " Call ~Editor        E ", 0x45, 'E'},
    {Lv::Entry, " ~Ascii Table        Alt-A ", 0x11E, 'A'},
    {Lv::Entry, " ~Make Directory     F8", 0x142, 'M'},
    {Lv::Entry, " Sho~w Entry Screen  F12", 0x186, 'W'},
    {Lv::Entry, " ~Name of Editor ", CmdNameOfEditor, 'N'},
    {Lv::Opener, " Mouse ~Velocity ", MenuOpensOnly, 'V', true},
    {Lv::Sub, " ~Faster   ALT + ", 0x11B, 'F', true},
    {Lv::Sub, " ~Slower   ALT - ", 0x135, 'S', true},
    {Lv::Title, " ~Switches ", 0x11F, 0},
    {Lv::Entry, "  File Date ~Mode      F2 ", 0x13C, 'M'},
    {Lv::Entry, "  ~File Sort Mode      S ", 0x53, 'F'},
    {Lv::Check, "  E~xt. Attributes     Ctrl-X ", 0x18, 'X'},
    {Lv::Check, "  ~Confirm             Alt-C ", 0x12E, 'C'},
    {Lv::Check, "  ~Split Screen        Ctrl-Return ", 0x0A, 'S'},
    {Lv::Title, " ~Marked ", 0x132, 0},
    {Lv::Entry, " ~Copy                 Ctrl-C ", 0x03, 'C'},
    {Lv::Entry, " ~Move                 Ctrl-M ", 0x1FF, 'M'},
    {Lv::Entry, " ~Delete               Ctrl-D ", 0x04, 'D'},
    {Lv::Entry, " ~View                 Ctrl-V ", 0x16, 'V'},
    {Lv::Entry, " ~Attributes           Ctrl-A ", 0x01, 'A'},
    {Lv::Entry, " ~Print File List      Ctrl-P ", 0x10, 'P'},
    {Lv::Entry, " ~Find String          Ctrl-F ", 0x06, 'F'},
    {Lv::Entry, " ~Unmark all Files     Ctrl-U ", 0x15, 'U'},
    {Lv::Entry, " ~Lower/Upper Case...  Ctrl-F7 ", 0x164, 'L'},
};

constexpr HintRow kTreeHints[] = {
    {"~ ESC ~", 0x1B},
    {"~\\ Root", 0x5C},
    {"~F2~ Size Mode", 0x13C},
    {"~L Drive", 0x4C},
    {"~Print", 0x50},
    {"~Find", 0x46},
    {"~Next Find", 0x4E},
    {"~Del", 0x44},
    {"~PgUp~", 0x149},
    {"~PgDn~", 0x151},
    {"~F10~ Menu", 0x144},
};

// A title's key must differ from every entry key of its screen: MenuGetEvent looks for an entry
// with the key first and returns it, so a title sharing that key would not open. Delete and Rename
// have no hotkey and are chosen by their shortcut keys D and R.
constexpr MenuRow kTreeMenus[] = {
    {Lv::Title, " ~Quit ", 0x110, 0},
    {Lv::Entry, " ~Quit QOR/2   Alt X ", 0x12D, 'Q'},
    {Lv::Title, " ~Disk ", 0x120, 0},
    {Lv::Entry, " ~Change Volume Label  Alt-L  ", 0x126, 'C'},
    {Lv::Entry, " ~Log another Disk     L      ", 0x4C, 'L'},
    {Lv::Title, " ~Options ", 0x118, 0},
    {Lv::Entry, " Allocation ~List    TAB", 0x09, 'L'},
    {Lv::Entry, " Refresh ~Tree       F5 ", 0x13F, 'T'},
    {Lv::Entry, " Refresh ~Subtree    Ctrl-F5 ", 0x162, 'S'},
    {Lv::Entry, " ~Read Subtree       F9", 0x143, 'R'},
    {Lv::Entry, " Read  Tree ~File    ALT-R ", 0x113, 'F'},
    {Lv::Entry, " ~Write Tree File    ALT-W ", 0x111, 'W'},
    {Lv::Entry, " ~Change To Root     \\", 0x5C, 'C'},
    {Lv::Entry, " ~Operating System   O", 0x4F, 'O'},
    {Lv::Entry, " ~Print Tree         P", 0x50, 'P'},
    {Lv::Entry, " ~Ascii Table        Alt-A ", 0x11E, 'A'},
    {Lv::Title, " ~Switches ", 0x11F, 0},
    {Lv::Entry, " ~Directory Size Mode  F2 ", 0x13C, 'D'},
    {Lv::Title, " D~irectory ", 0x117, 0},
    {Lv::Entry, " ~Make              F8", 0x142, 'M'},
    {Lv::Entry, " ~Delete            D ", 0x44, 0},
    {Lv::Entry, " ~Rename            R ", 0x52, 0},
    {Lv::Entry, " ~Zoom Name         Z ", 0x5A, 'Z'},
    {Lv::Entry, " ~Find Name         F ", 0x46, 'F'},
    {Lv::Entry, " ~Next Find         N ", 0x4E, 'N'},
    {Lv::Entry, " ~Hide              - ", 0x2D, 'H'},
    {Lv::Entry, " ~Show              + ", 0x2B, 'S'},
    {Lv::Entry, " ~Tree Filter       Ctrl-F ", 0x06, 'T'},
    {Lv::Entry, " Show ~1 Level      1 ", 0x31, '1'},
    {Lv::Entry, " Show ~2 Level      2 ", 0x32, '2'},
    {Lv::Entry, " Show ~All Levels   0 ", 0x30, 'A'},
    {Lv::Entry, " Make ~Upper Case   F7 ", 0x141, 'U'},
    {Lv::Entry, " Make ~Lower Case   Shift F7 ", 0x15A, 'L'},
};

constexpr HintRow kViewerHints[] = {
    {"~ ESC ~", 0x1B},
    {"~F2~ Mode", 0x13C},
    {"~Edit", 0x45},
    {"~Find", 0x46},
    {"~Next Find", 0x4E},
    {"~ HOME ~", 0x147},
    {"~ END ~", 0x14F},
    {"~F10~ Menu", 0x144},
};

// The rows under Switches are plain entries although they toggle something, so they never show a
// check mark; MenuGetEvent flips marks only on Check rows.
constexpr MenuRow kViewerMenus[] = {
    {Lv::Title, " ~File ", 0x121, 0},
    {Lv::Entry, " ~Quit QOR/2       Alt X ", 0x12D, 'Q'},
    {Lv::Entry, " ~View Next File   TAB", 0x09, 'V'},
    {Lv::Entry, " ~Edit File (Hex)  E", 0x45, 'E'},
    {Lv::Title, " ~Options ", 0x118, 0},
    {Lv::Entry, " ~Refresh Filesize  F5 ", 0x13F, 'R'},
    {Lv::Entry, " ~Ascii Table       Alt A ", 0x11E, 'A'},
    {Lv::Entry, " ~Find String...    F ", 0x46, 'F'},
    {Lv::Entry, " ~Next Occurrence   N ", 0x4E, 'N'},
    {Lv::Entry, " Go To ~Offset      O ", 0x4F, 'O'},
    {Lv::Entry, " ~Set Marker...     S ", 0x53, 'S'},
    {Lv::Entry, " ~Go To Marker...   G ", 0x47, 'G'},
    {Lv::Title, " ~Switches ", 0x11F, 0},
    {Lv::Entry, " ~Toggle Hex/Ascii        F2 ", 0x13C, 'T'},
    {Lv::Entry, " ~Formatted/Unformatted   CTRL-F2", 0x15F, 'F'},
};

// In the scroll hint a hex escape takes in every hex digit that follows it. The tilde ends the
// last one; a letter from A to F in its place would become part of the character code.
constexpr HintRow kAllocationHints[] = {
    {"~ ESC ~", 0x1B},
    {"~Ctrl-HOME~", 0x177},
    {"~Ctrl-END~", 0x175},
      {"~\x18\x19 \x1B\x1A~ Scroll", 0},  // the key comes from the arrow clicked
    {"~Find", 0x46},
    {"~Next Find", 0x4E},
    {"~Sort", 0x53},
    {"~Zoom", 0x5A},
    {"~F10~ Menu", 0x144},
};

constexpr MenuRow kAllocationMenus[] = {
    {Lv::Title, " ~Quit ", 0x110, 0},
    {Lv::Entry, " ~Quit QOR/2     Alt X ", 0x12D, 'Q'},
    {Lv::Title, " ~Disk ", 0x120, 0},
    {Lv::Entry, " ~Change Volume Label  Alt-L  ", 0x126, 'C'},
    {Lv::Entry, " ~Log another Disk     L      ", 0x4C, 'L'},
    {Lv::Title, " ~Options ", 0x118, 0},
    {Lv::Entry, " ~Operating System     O", 0x4F, 'O'},
    {Lv::Entry, " ~Print Alloc List     P", 0x50, 'P'},
    {Lv::Entry, " ~Ascii Table          Alt-A ", 0x11E, 'A'},
    {Lv::Title, " D~irectory ", 0x117, 0},
    {Lv::Entry, " ~Find Name        F ", 0x46, 'F'},
    {Lv::Entry, " ~Next Occurrence  N ", 0x4E, 'N'},
    {Lv::Entry, " ~Set Filter       Ctrl-F ", 0x06, 'S'},
    {Lv::Entry, " ~Mode of Sorting  S ", 0x53, 'M'},
};

constexpr HintRow kHexEditorHints[] = {
    {"~ ESC ~", 0x1B},
    {"~TAB~ Hex/Ascii", 0x09},
    {"~F4~ Save", 0x13E},
    {"~HOME~ Begin of Line", 0x147},
    {"~END~ End of Line", 0x14F},
    {"~F10~ Menu", 0x144},
};

constexpr MenuRow kHexEditorMenus[] = {
    {Lv::Title, " ~File ", 0x121, 0},
    {Lv::Entry, " ~Save File       F4 ", 0x13E, 'S'},
    {Lv::Entry, " ~Quit QOR/2      Alt X ", 0x12D, 'Q'},
    {Lv::Title, " ~Options ", 0x118, 0},
    {Lv::Entry, " ~Ascii Table       Alt A ", 0x11E, 'A'},
    {Lv::Title, " ~Switches ", 0x11F, 0},
    {Lv::Entry, " ~Toggle Hex/Ascii  F2 ", 0x13C, 'T'},
};

// The spans only point at the constant arrays above, which live as long as the program, so a copy
// of this record stays valid.
struct ScreenTables {
  std::span<const MenuRow> menus;
  std::span<const HintRow> hints;
  u16 hintMargin;
};

// Leaves tables untouched when it returns false, as for 0 and 4. A new screen needs a case here,
// and a number above 6 also needs larger arrays in MenuState, because ScreenMenuSet returns null
// for it before building anything.
bool TablesOf(u16 screen, ScreenTables& tables) {
  switch (screen) {
    case MenuScreenFiles: tables = {kFileMenus, kFileHints, 0}; return true;
    case MenuScreenTree: tables = {kTreeMenus, kTreeHints, 0}; return true;
    case MenuScreenViewer: tables = {kViewerMenus, kViewerHints, 2}; return true;
    case MenuScreenAllocation: tables = {kAllocationMenus, kAllocationHints, 2}; return true;
    case MenuScreenHexEditor: tables = {kHexEditorMenus, kHexEditorHints, 1}; return true;
    default: return false;
  }
}

}  // namespace

// fullScreen takes effect only while the set is built; since ScreenMenuSet keeps the set, the
// choice holds for the whole run.
MenuSet BuildMenuSet(u16 screen, bool fullScreen) {
  MenuSet set;
  ScreenTables tables;
  // The empty set has a null first, by which ScreenMenuSet knows not to store it; MenuGetEvent
  // then reads plain events for that screen.
  if (!TablesOf(screen, tables)) return set;

  // menuLast: the last node of the chain of titles and first-level entries; subLast:
  // the last entry of the submenu being filled (null outside a submenu). An entry that
  // follows a submenu is linked behind the opener, so the opener's next continues its
  // menu while its child holds the submenu.
  MenuNode* menuLast = nullptr;
  MenuNode* subLast = nullptr;
  for (const MenuRow& row : tables.menus) {
    // An opener and its Sub rows must carry the same flag. If only the opener were skipped, its
    // Sub rows would be linked behind the entry before it, here Name of Editor, and the next title
    // would then overwrite that link.
    if (row.fullScreenOnly && !fullScreen) continue;
    // Going through unsigned char keeps a character above 0x7F from being sign-extended into a
    // value such as 0xFF84.
    const u16 hotkey = u16(static_cast<unsigned char>(row.hotkey));
    switch (row.level) {
      case Lv::Title:
        // Titles are drawn side by side without a gap, so the blanks in their texts separate them.
        // The title also ends the menu before it, because MenuItems stops at the next title.
        menuLast = AddMenuNode(set, menuLast, row.text, row.key, 0, MenuTitle);
        subLast = nullptr;
        break;
      case Lv::Entry:
      case Lv::Check:
        // MenuCheck makes the mark flip when the key arrives or the entry is chosen; on other
        // entries both paths set the mark to 0.
        menuLast = AddMenuNode(set, menuLast, row.text, row.key, hotkey,
                               row.level == Lv::Check ? MenuEntry | MenuCheck : MenuEntry);
        subLast = nullptr;
        break;
      case Lv::Opener:
        menuLast = AddMenuNode(set, menuLast, row.text, MenuOpensOnly, hotkey,
                               MenuEntry | MenuOpensSub);
        // Without this reset the first entry of Select Files would be chained behind Next
        // Occurrence in the submenu before it, and the new opener would have no child and open
        // nothing.
        subLast = nullptr;
        break;
      case Lv::Sub:
        // The first Sub row is added behind the opener, where AddMenuNode stores it as child;
        // later ones follow the previous Sub row through next. menuLast stays on the opener: after
        // Find String and Next Occurrence, Select Files becomes the next of Locate Filename.
        subLast = AddMenuNode(set, subLast ? subLast : menuLast, row.text, row.key, hotkey,
                              MenuEntry | MenuSubEntry);
        break;
    }
    // Taken from the first row added, so each table has to begin with a Title; the bar is drawn
    // and F10 opens its menu from this node.
    if (!set.first) set.first = menuLast;
  }
  // Passing menuLast and not subLast keeps Help in the main chain even when a table ends with a
  // submenu.
  AddHelpMenu(set, menuLast);

  Button* last = nullptr;
  for (const HintRow& hint : tables.hints) {
    // The column is left at 0 because MenuGetEvent places the buttons with LayoutButtons when it
    // draws the screen's hint row.
    last = AddButton(last, hint.text, hint.key, 24, 0, 0);
    // The set keeps the head of the button chain, which its destructor passes to FreeButtons.
    if (!set.hints) set.hints = last;
  }
  set.hintMargin = tables.hintMargin;
  return set;
}
