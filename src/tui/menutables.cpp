// The menus and key hints of every screen that has them: the program's command
// vocabulary. Each entry stands for the key code that the screen's own command table
// handles; the texts carry the shortcut keys and are shown exactly as written here.
#include <span>

#include "tui/buttons.h"
#include "tui/menu.h"

namespace {

// Stores each screen's menus and key hints as constant tables and turns them into the linked nodes
// and buttons that the menu code runs. The order of the rows is the structure: an entry belongs to
// the title above it and a submenu row to the opener above it, with no other link written down.
// TablesOf picks the tables for a screen number, and BuildMenuSet walks them once from top to
// bottom, linking each node by its level, then appends the Help menu and the hint buttons. Nothing
// is drawn here; DrawMenuBar and OpenMenuBox fill in the positions later.
enum class Lv { Title, Entry, Check, Opener, Sub };

struct MenuRow {
  Lv level;
  // Tilde text, of which AddMenuNode keeps the first 49 characters, tildes included. Start it with
  // a blank: DrawNode overwrites the first character with the check mark. The shortcut shown in it
  // is mere text and must be kept in step with key by hand.
  const char* text;
  // What the screen loop receives when the entry is chosen. For a title it is the Alt key that
  // opens its menu; for an opener BuildMenuSet passes MenuOpensOnly whatever stands here.
  u16 key;
  // Upper-case letter or digit that counts only while the entry's own menu is open, or 0 for none.
  // It need not equal the shortcut: in the file screen's Disk menu D picks Detach Server, whose
  // key is K.
  char hotkey;
  bool fullScreenOnly = false;  // only where the program paints its own pointer
};

struct HintRow {
  const char* text;
  u16 key;  // 0: a hint whose key is the arrow clicked
};

// A clicked hint takes the same path as a typed key in MenuGetEvent: Copy gives 'C', which is
// matched against the menu entries and returned, while the F10 hint opens the first menu.
constexpr HintRow kFileHints[] = {
    {"~ ESC ~", KeyEsc},
    {"~\\ Root", '\\'},
    {"~. Parent", '.'},
    {"~L Drive", 'L'},
    {"~? Mask", '?'},
    {"~Alt-T~ree", KeyAlt('T')},
    {"~Copy", 'C'},
    {"~Del", 'D'},
    {"~Edit", 'E'},
    {"~Move", 'M'},
    {"~View", 'V'},
    {"~F10~ Menu", KeyF(10)},
};

// The one table with openers, check entries and full-screen rows. MenuGetEvent flips a check
// entry's mark when its key arrives, so the keys of the three Check rows must be the ones the
// screen loop acts on.
constexpr MenuRow kFileMenus[] = {
    {Lv::Title, " ~File ", KeyAlt('F'), 0},
    {Lv::Entry, " ~Copy                C", 'C', 'C'},
    {Lv::Entry, " ~Move                M", 'M', 'M'},
    {Lv::Entry, " ~Get                 G", 'G', 'G'},
    {Lv::Entry, " ~Delete              D", 'D', 'D'},
    {Lv::Entry, " ~Rename              R", 'R', 'R'},
    {Lv::Entry, " ~View/HexEdit        V", 'V', 'V'},
    {Lv::Entry, " ~Attributes          A", 'A', 'A'},
    {Lv::Entry, " ~Print File List     P", 'P', 'P'},
    {Lv::Entry, " ~Toggle File Mark    Space", KeySpace, 'T'},
    {Lv::Entry, " Mar~k all Files      Ctrl-T", KeyCtrl('T'), 'K'},
    {Lv::Entry, " ~Seek & Scan Files   Ctrl-S", KeyCtrl('S'), 'S'},
    {Lv::Entry, " ~Execute File        Return", KeyEnter, 'E'},
    {Lv::Entry, " ~File is Exec. Arg.  ALT-Return", KeyAltEnter, 'F'},
    {Lv::Entry, " ~Zoom                Z", 'Z', 'Z'},
    {Lv::Entry, " Show E~xt. Att.      X", 'X', 'X'},
    {Lv::Opener, " ~Locate Filename             ", MenuOpensOnly, 'L'},
    {Lv::Sub, " ~Find String in Filename  F ", 'F', 'F'},
    {Lv::Sub, " ~Next Occurrence          N ", 'N', 'N'},
    {Lv::Opener, " Select ~Files", MenuOpensOnly, 'F'},
    {Lv::Sub, " ~Include Mask    + ", '+', 'I'},
    {Lv::Sub, " ~Exclude Mask    - ", '-', 'E'},
    {Lv::Opener, " Case ~of Filename ", MenuOpensOnly, 'O'},
    {Lv::Sub, " Make ~Upper Case     F7 ", KeyF(7), 'U'},
    {Lv::Sub, " Make ~Lower Case     Shift-F7 ", KeyShiftF(7), 'L'},
    {Lv::Entry, " ~Quit QOR/2          Alt-X ", KeyAltX, 'Q'},
    {Lv::Title, " ~Disk ", KeyAlt('D'), 0},
    {Lv::Entry, " ~Change Volume Label       Alt-L  ", KeyAlt('L'), 'C'},
    {Lv::Entry, " ~Log another Disk          L      ", 'L', 'L'},
    {Lv::Entry, " ~Attach Server to Drive    J ", 'J', 'A'},
    {Lv::Entry, " ~Detach Server from Drive  K ", 'K', 'D'},
    {Lv::Title, " ~Options ", KeyAlt('O'), 0},
    {Lv::Entry, " ~Change To Root     \\ ", '\\', 'C'},
    {Lv::Entry, " ~Tree View          ALT-T ", KeyAlt('T'), 'T'},
    {Lv::Entry, " Read Tree ~File     ALT-R ", KeyAlt('R'), 'F'},
    {Lv::Entry, " Read ~Subtree       F9", KeyF(9), 'S'},
    {Lv::Entry, " ~Operating System   O ", 'O', 'O'},
    {Lv::Entry, " ~Refresh Entries    F5 ", KeyF(5), 'R'},
    {Lv::Entry, " Call ~Editor        E ", 'E', 'E'},
    {Lv::Entry, " ~Ascii Table        Alt-A ", KeyAlt('A'), 'A'},
    {Lv::Entry, " ~Make Directory     F8", KeyF(8), 'M'},
    {Lv::Entry, " Sho~w Entry Screen  F12", KeyF(12), 'W'},
    {Lv::Entry, " ~Name of Editor ", CmdNameOfEditor, 'N'},
    {Lv::Opener, " Mouse ~Velocity ", MenuOpensOnly, 'V', true},
    {Lv::Sub, " ~Faster   ALT + ", KeyAltPlus, 'F', true},
    {Lv::Sub, " ~Slower   ALT - ", KeyAltMinus, 'S', true},
    {Lv::Title, " ~Switches ", KeyAlt('S'), 0},
    {Lv::Entry, "  File Date ~Mode      F2 ", KeyF(2), 'M'},
    {Lv::Entry, "  ~File Sort Mode      S ", 'S', 'F'},
    {Lv::Check, "  E~xt. Attributes     Ctrl-X ", KeyCtrl('X'), 'X'},
    {Lv::Check, "  ~Confirm             Alt-C ", KeyAlt('C'), 'C'},
    {Lv::Check, "  ~Split Screen        Ctrl-Return ", KeyCtrlEnter, 'S'},
    {Lv::Title, " ~Marked ", KeyAlt('M'), 0},
    {Lv::Entry, " ~Copy                 Ctrl-C ", KeyCtrl('C'), 'C'},
    {Lv::Entry, " ~Move                 Ctrl-M ", KeyCtrlM, 'M'},
    {Lv::Entry, " ~Delete               Ctrl-D ", KeyCtrl('D'), 'D'},
    {Lv::Entry, " ~View                 Ctrl-V ", KeyCtrl('V'), 'V'},
    {Lv::Entry, " ~Attributes           Ctrl-A ", KeyCtrl('A'), 'A'},
    {Lv::Entry, " ~Print File List      Ctrl-P ", KeyCtrl('P'), 'P'},
    {Lv::Entry, " ~Find String          Ctrl-F ", KeyCtrl('F'), 'F'},
    {Lv::Entry, " ~Unmark all Files     Ctrl-U ", KeyCtrl('U'), 'U'},
    {Lv::Entry, " ~Lower/Upper Case...  Ctrl-F7 ", KeyCtrlF(7), 'L'},
};

// PgUp, PgDn and Esc have no entry in the tree menus, so MenuGetEvent hands them to the screen
// loop without touching any node.
constexpr HintRow kTreeHints[] = {
    {"~ ESC ~", KeyEsc},
    {"~\\ Root", '\\'},
    {"~F2~ Size Mode", KeyF(2)},
    {"~L Drive", 'L'},
    {"~Print", 'P'},
    {"~Find", 'F'},
    {"~Next Find", 'N'},
    {"~Del", 'D'},
    {"~PgUp~", KeyPgUp},
    {"~PgDn~", KeyPgDn},
    {"~F10~ Menu", KeyF(10)},
};

// Directory opens with Alt-I because Alt-D already belongs to Disk, and TitleWithKey takes the
// first title that matches. Delete and Rename have hotkey 0, which is never compared; D and R
// still choose them in the open menu through the second search, by shortcut key.
constexpr MenuRow kTreeMenus[] = {
    {Lv::Title, " ~Quit ", KeyAlt('Q'), 0},
    {Lv::Entry, " ~Quit QOR/2   Alt X ", KeyAltX, 'Q'},
    {Lv::Title, " ~Disk ", KeyAlt('D'), 0},
    {Lv::Entry, " ~Change Volume Label  Alt-L  ", KeyAlt('L'), 'C'},
    {Lv::Entry, " ~Log another Disk     L      ", 'L', 'L'},
    {Lv::Title, " ~Options ", KeyAlt('O'), 0},
    {Lv::Entry, " Allocation ~List    TAB", KeyTab, 'L'},
    {Lv::Entry, " Refresh ~Tree       F5 ", KeyF(5), 'T'},
    {Lv::Entry, " Refresh ~Subtree    Ctrl-F5 ", KeyCtrlF(5), 'S'},
    {Lv::Entry, " ~Read Subtree       F9", KeyF(9), 'R'},
    {Lv::Entry, " Read  Tree ~File    ALT-R ", KeyAlt('R'), 'F'},
    {Lv::Entry, " ~Write Tree File    ALT-W ", KeyAlt('W'), 'W'},
    {Lv::Entry, " ~Change To Root     \\", '\\', 'C'},
    {Lv::Entry, " ~Operating System   O", 'O', 'O'},
    {Lv::Entry, " ~Print Tree         P", 'P', 'P'},
    {Lv::Entry, " ~Ascii Table        Alt-A ", KeyAlt('A'), 'A'},
    {Lv::Title, " ~Switches ", KeyAlt('S'), 0},
    {Lv::Entry, " ~Directory Size Mode  F2 ", KeyF(2), 'D'},
    {Lv::Title, " D~irectory ", KeyAlt('I'), 0},
    {Lv::Entry, " ~Make              F8", KeyF(8), 'M'},
    {Lv::Entry, " ~Delete            D ", 'D', 0},
    {Lv::Entry, " ~Rename            R ", 'R', 0},
    {Lv::Entry, " ~Zoom Name         Z ", 'Z', 'Z'},
    {Lv::Entry, " ~Find Name         F ", 'F', 'F'},
    {Lv::Entry, " ~Next Find         N ", 'N', 'N'},
    {Lv::Entry, " ~Hide              - ", '-', 'H'},
    {Lv::Entry, " ~Show              + ", '+', 'S'},
    {Lv::Entry, " ~Tree Filter       Ctrl-F ", KeyCtrl('F'), 'T'},
    {Lv::Entry, " Show ~1 Level      1 ", '1', '1'},
    {Lv::Entry, " Show ~2 Level      2 ", '2', '2'},
    {Lv::Entry, " Show ~All Levels   0 ", '0', 'A'},
    {Lv::Entry, " Make ~Upper Case   F7 ", KeyF(7), 'U'},
    {Lv::Entry, " Make ~Lower Case   Shift F7 ", KeyShiftF(7), 'L'},
};

constexpr HintRow kViewerHints[] = {
    {"~ ESC ~", KeyEsc},
    {"~F2~ Mode", KeyF(2)},
    {"~Edit", 'E'},
    {"~Find", 'F'},
    {"~Next Find", 'N'},
    {"~ HOME ~", KeyHome},
    {"~ END ~", KeyEnd},
    {"~F10~ Menu", KeyF(10)},
};

// Hotkeys are local to the open menu: F in Switches picks Formatted/Unformatted and returns
// Ctrl-F2, while F typed with no menu open is the key of Find String.
constexpr MenuRow kViewerMenus[] = {
    {Lv::Title, " ~File ", KeyAlt('F'), 0},
    {Lv::Entry, " ~Quit QOR/2       Alt X ", KeyAltX, 'Q'},
    {Lv::Entry, " ~View Next File   TAB", KeyTab, 'V'},
    {Lv::Entry, " ~Edit File (Hex)  E", 'E', 'E'},
    {Lv::Title, " ~Options ", KeyAlt('O'), 0},
    {Lv::Entry, " ~Refresh Filesize  F5 ", KeyF(5), 'R'},
    {Lv::Entry, " ~Ascii Table       Alt A ", KeyAlt('A'), 'A'},
    {Lv::Entry, " ~Find String...    F ", 'F', 'F'},
    {Lv::Entry, " ~Next Occurrence   N ", 'N', 'N'},
    {Lv::Entry, " Go To ~Offset      O ", 'O', 'O'},
    {Lv::Entry, " ~Set Marker...     S ", 'S', 'S'},
    {Lv::Entry, " ~Go To Marker...   G ", 'G', 'G'},
    {Lv::Title, " ~Switches ", KeyAlt('S'), 0},
    {Lv::Entry, " ~Toggle Hex/Ascii        F2 ", KeyF(2), 'T'},
    {Lv::Entry, " ~Formatted/Unformatted   CTRL-F2", KeyCtrlF(2), 'F'},
};

// In the arrow text each hex escape is followed by a character that is not a hex digit. C++ lets
// such an escape swallow every hex digit after it, so a letter A to F placed directly behind one
// would change the character.
constexpr HintRow kAllocationHints[] = {
    {"~ ESC ~", KeyEsc},
    {"~Ctrl-HOME~", KeyCtrlHome},
    {"~Ctrl-END~", KeyCtrlEnd},
      {"~\x18\x19 \x1B\x1A~ Scroll", 0},  // the key comes from the arrow clicked
    {"~Find", 'F'},
    {"~Next Find", 'N'},
    {"~Sort", 'S'},
    {"~Zoom", 'Z'},
    {"~F10~ Menu", KeyF(10)},
};

// In the open Directory menu S chooses Set Filter and returns Ctrl-F, because hotkeys are searched
// before shortcut keys; sorting is reached there with M. With the menu closed, S arrives as the
// sort key.
constexpr MenuRow kAllocationMenus[] = {
    {Lv::Title, " ~Quit ", KeyAlt('Q'), 0},
    {Lv::Entry, " ~Quit QOR/2     Alt X ", KeyAltX, 'Q'},
    {Lv::Title, " ~Disk ", KeyAlt('D'), 0},
    {Lv::Entry, " ~Change Volume Label  Alt-L  ", KeyAlt('L'), 'C'},
    {Lv::Entry, " ~Log another Disk     L      ", 'L', 'L'},
    {Lv::Title, " ~Options ", KeyAlt('O'), 0},
    {Lv::Entry, " ~Operating System     O", 'O', 'O'},
    {Lv::Entry, " ~Print Alloc List     P", 'P', 'P'},
    {Lv::Entry, " ~Ascii Table          Alt-A ", KeyAlt('A'), 'A'},
    {Lv::Title, " D~irectory ", KeyAlt('I'), 0},
    {Lv::Entry, " ~Find Name        F ", 'F', 'F'},
    {Lv::Entry, " ~Next Occurrence  N ", 'N', 'N'},
    {Lv::Entry, " ~Set Filter       Ctrl-F ", KeyCtrl('F'), 'S'},
    {Lv::Entry, " ~Mode of Sorting  S ", 'S', 'M'},
};

constexpr HintRow kHexEditorHints[] = {
    {"~ ESC ~", KeyEsc},
    {"~TAB~ Hex/Ascii", KeyTab},
    {"~F4~ Save", KeyF(4)},
    {"~HOME~ Begin of Line", KeyHome},
    {"~END~ End of Line", KeyEnd},
    {"~F10~ Menu", KeyF(10)},
};

// The entries use function keys and Alt combinations, so a plain letter or digit typed in the
// editor matches no entry and comes out of MenuGetEvent unchanged.
constexpr MenuRow kHexEditorMenus[] = {
    {Lv::Title, " ~File ", KeyAlt('F'), 0},
    {Lv::Entry, " ~Save File       F4 ", KeyF(4), 'S'},
    {Lv::Entry, " ~Quit QOR/2      Alt X ", KeyAltX, 'Q'},
    {Lv::Title, " ~Options ", KeyAlt('O'), 0},
    {Lv::Entry, " ~Ascii Table       Alt A ", KeyAlt('A'), 'A'},
    {Lv::Title, " ~Switches ", KeyAlt('S'), 0},
    {Lv::Entry, " ~Toggle Hex/Ascii  F2 ", KeyF(2), 'T'},
};

// The spans point into the constant tables above, which live for the whole run, so copying this
// record copies no rows.
struct ScreenTables {
  std::span<const MenuRow> menus;
  std::span<const HintRow> hints;
  u16 hintMargin;
};

// Returns false and leaves tables untouched for a number without menus, such as 0 or 4. A new
// screen needs a case here and a number below 7, since ScreenMenuSet keeps seven slots and gives
// null beyond them.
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

// ScreenMenuSet calls this once per screen and keeps the result, so fullScreen is settled at the
// first use. Moving the set out is harmless to the links, because the nodes are separate heap
// objects and only their owning pointers move.
MenuSet BuildMenuSet(u16 screen, bool fullScreen) {
  MenuSet set;
  // hintMargin has no value until TablesOf succeeds, so it may be read only after the check below.
  ScreenTables tables;
  // The empty set has a null first, which makes ScreenMenuSet store nothing and MenuGetEvent fall
  // back to plain GetEvent.
  if (!TablesOf(screen, tables)) return set;

  // menuLast: the last node of the chain of titles and first-level entries; subLast:
  // the last entry of the submenu being filled (null outside a submenu). An entry that
  // follows a submenu is linked behind the opener, so the opener's next continues its
  // menu while its child holds the submenu.
  MenuNode* menuLast = nullptr;
  MenuNode* subLast = nullptr;
  for (const MenuRow& row : tables.menus) {
    // An opener and its Sub rows must carry the same flag. If the opener alone were skipped, its
    // first Sub row would be linked behind the preceding entry as that entry's next, and the
    // following entry would then overwrite the link.
    if (row.fullScreenOnly && !fullScreen) continue;
    // The step through unsigned char stops sign extension where char is signed: 0x84 would
    // otherwise become 0xFF84 and match no key.
    const u16 hotkey = u16(static_cast<unsigned char>(row.hotkey));
    switch (row.level) {
      case Lv::Title:
        // Linked behind the last entry of the previous menu; MenuItems stops at the title flag,
        // which is what separates the menus in the one chain.
        menuLast = AddMenuNode(set, menuLast, row.text, row.key, 0, MenuTitle);
        subLast = nullptr;
        break;
      case Lv::Entry:
      case Lv::Check:
        menuLast = AddMenuNode(set, menuLast, row.text, row.key, hotkey,
                               row.level == Lv::Check ? MenuEntry | MenuCheck : MenuEntry);
        subLast = nullptr;
        break;
      case Lv::Opener:
        menuLast = AddMenuNode(set, menuLast, row.text, MenuOpensOnly, hotkey,
                               MenuEntry | MenuOpensSub);
        // Ends the previous submenu. Without this, Include Mask would be chained behind Next
        // Occurrence in the Locate Filename submenu, and Select Files would have no child.
        subLast = nullptr;
        break;
      case Lv::Sub:
        // The first Sub row gets the opener as previous and becomes its child; later ones follow
        // their sibling. For Locate Filename: child is Find String, whose next is Next Occurrence.
        // menuLast stays on the opener, so Select Files becomes the opener's next.
        subLast = AddMenuNode(set, subLast ? subLast : menuLast, row.text, row.key, hotkey,
                              MenuEntry | MenuSubEntry);
        break;
    }
    // Takes effect on the first row added, which must be a title: the bar, the Alt keys and F10
    // all start from first.
    if (!set.first) set.first = menuLast;
  }
  // Continues from menuLast, not subLast: a Help title chained behind a submenu entry could not be
  // reached through next from first, and would be missing from the bar.
  AddHelpMenu(set, menuLast);

  Button* last = nullptr;
  for (const HintRow& hint : tables.hints) {
    // Row 24 is the line menu.cpp calls HintRow. The columns are left at 0 here, as MenuGetEvent
    // runs LayoutButtons with the set's margin each time it puts up the hints.
    last = AddButton(last, hint.text, hint.key, 24, 0, 0);
    // The set keeps the head of the button chain, which ButtonClick and LayoutButtons take, and
    // which the set's destructor passes to FreeButtons.
    if (!set.hints) set.hints = last;
  }
  set.hintMargin = tables.hintMargin;
  return set;
}
