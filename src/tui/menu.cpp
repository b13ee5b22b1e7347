// Menus: the menu bar, pull-down menus and submenus, the clickable key hints and the
// context menu of the file screen.
#include "tui/menu.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <utility>

#include "core/errors.h"
#include "core/keys.h"
#include "core/hooks.h"
#include "platform/base/dos.h"
#include "platform/terminal/console.h"
#include "tui/buttons.h"
#include "tui/screen.h"
#include "tui/window.h"

namespace {

constexpr u16 HintRow = ScreenRows - 1;
constexpr u16 LastColumn = ScreenColumns - 1;
constexpr u8 SubmenuMark = 0x10;   // right-pointing triangle behind a submenu opener
constexpr u8 PressedAttr = 0x0F;   // bright white: an entry being clicked
constexpr u16 AnyButton = MouMotion1 | MouButton1 | MouMotion2 | MouButton2 | MouMotion3 |
                          MouButton3;

// The program-wide menu state: the sets of the screens (built on first use), the screen
// whose bar and hints are on the screen now, and the switches that check entries mirror.
struct Mirror {
  u16 screen = 0, key = 0;
  MenuSwitchReader reader = nullptr;
};
struct MenuState {
  std::array<std::unique_ptr<MenuSet>, 7> sets;
  std::array<bool, 7> built{};
  u16 shownScreen = 0;
  std::vector<Mirror> mirrors;
};
MenuState menuState;

bool IsSubEntry(const MenuNode& node) { return (node.flags & MenuSubEntry) != 0; }
bool IsTitle(const MenuNode& node) { return (node.flags & MenuTitle) != 0; }
bool OpensSub(const MenuNode& node) { return (node.flags & MenuOpensSub) != 0; }

// Draws one node at its recorded row and column: its text without the tilde, padded to
// its size, with the check mark and the submenu triangle; the hotkey letter repainted.
void DrawNode(const MenuNode& node, bool selected) {
  std::string shown = TildeDisplay(node.text);
  if (shown.size() < node.size) shown.resize(node.size, ' ');
  if (node.checked && !shown.empty()) shown.front() = tickChar;
  if (OpensSub(node) && !shown.empty()) shown.back() = char(SubmenuMark);
  const bool sub = IsSubEntry(node);
  const u8 attr = selected ? palette.MenuSelectAttr : sub ? palette.MenuAttr : palette.MenuBarAttr;
  const u8 hot = selected ? palette.MenuSelectHotAttr
                          : sub ? palette.MenuHotAttr : palette.MenuBarHotAttr;
  const u8 previous = SetAttr(attr);
  PutText(shown, node.row, node.column);  // parks the cursor behind the text
  SetAttr(previous);
  const TildeRun run = TildeHotRun(node.text);
  if (run.end > run.begin && run.end <= shown.size())
    PaintAttr(node.row, u16(node.column + run.begin), node.row, u16(node.column + run.end - 1),
              hot);
}

// The bar titles of a set in chain order.
std::vector<MenuNode*> Titles(MenuNode* first) {
  std::vector<MenuNode*> titles;
  for (MenuNode* node = first; node; node = node->next)
    if (IsTitle(*node)) titles.push_back(node);
  return titles;
}

// Row 0: the titles side by side from column 1, each recording where it stands.
void DrawMenuBar(MenuNode* first) {
  ClearRect(0, 0, 0, LastColumn, palette.MenuBarAttr);
  u16 column = 1;
  for (MenuNode* title : Titles(first)) {
    title->row = 0;
    title->column = column;
    title->size = u16(TildeDisplay(title->text).size());
    DrawNode(*title, false);
    column = u16(column + title->size);
  }
  DrawClock();
}

// The entries of the menu that a title or a submenu opener opens.
std::vector<MenuNode*> MenuItems(MenuNode* opened) {
  std::vector<MenuNode*> items;
  MenuNode* node = IsTitle(*opened) ? opened->next : opened->child;
  for (; node && (node->flags & MenuEntry) && !IsTitle(*node); node = node->next)
    items.push_back(node);
  return items;
}

// Opens the pull-down box of a title, or of a submenu opener beside its entry, and draws
// its entries (all in the normal look).
void OpenMenuBox(MenuNode* opened, const std::vector<MenuNode*>& items) {
  u16 width = 0;
  for (const MenuNode* item : items)
    width = std::max(width, u16(TildeDisplay(item->text).size()));
  const u16 count = u16(items.size());
  u16 top, left;
  if (IsTitle(*opened)) {
    top = 1;
    left = opened->column;
  } else {
    top = u16(opened->row + 1);
    left = u16(opened->column - 1 + (opened->size + 1) / 2);
  }
  // Keep the box on the screen (the tables fit; a long entry must not wrap around).
  if (left + width + 1 > LastColumn) left = u16(std::max(0, LastColumn - width - 1));
  if (top + count + 1 > HintRow) top = u16(std::max(1, HintRow - count - 1));
  const u16 bottom = u16(top + count + 1), right = u16(left + width + 1);
  const u8 attr = IsTitle(*opened) ? palette.MenuBarAttr : palette.MenuAttr;
  ClearRect(top, left, bottom, right, attr);
  const u8 previous = SetAttr(attr);
  DrawFrame(top, left, bottom, right, attr);
  SetAttr(previous);
  DrawShadow(top, left, bottom, right);
  for (u16 i = 0; i < count; ++i) {
    MenuNode* item = items[i];
    item->size = width;
    item->row = u16(top + 1 + i);
    item->column = u16(left + 1);
    DrawNode(*item, false);
  }
}

bool OnNode(const MenuNode& node, const InputEvent& event) {
  return event.row == node.row && event.col >= node.column && event.col < node.column + node.size;
}

MenuNode* TitleAt(MenuNode* first, const InputEvent& event) {
  if (event.row != 0) return nullptr;
  for (MenuNode* title : Titles(first))
    if (OnNode(*title, event)) return title;
  return nullptr;
}

MenuNode* TitleWithKey(MenuNode* first, u16 key) {
  for (MenuNode* title : Titles(first))
    if (title->key == key) return title;
  return nullptr;
}

// Waits until both mouse buttons are up (the mouse thread keeps the held flags), or
// the program is to end.
void WaitForRelease() {
  while ((mouseState.button1Held || mouseState.button2Held) && !ExitRequested()) DosSleep(50);
}

// What a submenu asks its parent menu to do after it closed without a choice.
struct Redirect {
  MenuNode* title = nullptr;          // open this title's menu
  std::optional<InputEvent> click;    // handle this click, which fell outside the submenu
  bool back = false;                  // Left: the parent menu stays open
};

// Runs one opened menu until it closes; the result is the chosen key or 0.
u16 RunMenuLevel(MenuNode* first, MenuNode* opened, Redirect& redirect) {
  const u16 cursorRow = GetCursorRow(), cursorColumn = GetCursorCol();
  const int cursorShown = ShowCursor(0);
  SavedScreen saved;

  const bool inSubmenu = !IsTitle(*opened);
  MenuNode* shownMenu = nullptr;
  MenuNode* target = opened;
  std::vector<MenuNode*> items;
  std::size_t current = 0, drawnCurrent = 0;
  bool drawn = false;
  std::optional<InputEvent> pending;  // a click handed back by a submenu
  u16 result = 0;
  bool active = true;

  // Chooses an entry: a submenu opener runs its submenu, any other entry closes the menu
  // with its key (a check entry flipping its mark first). A submenu opened with Enter
  // that closes without a choice leaves this menu open; one opened directly (hotkey or
  // click) closes this menu with it. False: the menu stays open.
  auto choose = [&](std::size_t index, bool direct) -> bool {
    MenuNode* item = items[index];
    if (OpensSub(*item)) {
      if (index != drawnCurrent || !drawn) {
        if (drawn) DrawNode(*items[drawnCurrent], false);
        current = index;
        DrawNode(*item, true);
        drawnCurrent = current;
        drawn = true;
      }
      Redirect inner;
      const u16 key = RunMenuLevel(first, item, inner);
      if (inner.title) {
        if (inSubmenu) {
          redirect.title = inner.title;
          return true;
        }
        target = inner.title;
        return false;
      }
      if (inner.click) {
        pending = inner.click;
        return false;
      }
      if (key == 0 && (inner.back || !direct)) return false;
      result = key;
      return true;
    }
    if (item->flags & MenuCheck)
      item->checked ^= 1;
    else
      item->checked = 0;
    result = item->key;
    return true;
  };

  while (active) {
    if (target != shownMenu) {
      saved.Restore();
      shownMenu = target;
      if (IsTitle(*shownMenu)) DrawNode(*shownMenu, true);
      items = MenuItems(shownMenu);
      if (items.empty()) break;
      OpenMenuBox(shownMenu, items);
      current = 0;
      drawn = false;
    }
    if (!drawn || current != drawnCurrent) {
      if (drawn) DrawNode(*items[drawnCurrent], false);
      DrawNode(*items[current], true);
      drawnCurrent = current;
      drawn = true;
    }

    InputEvent event;
    u16 key = 0;
    if (pending) {
      event = *pending;
      pending.reset();
    } else {
      do {
        event = InputEvent{};
        key = GetEvent("@!", event);
      } while (key == 0 && !(event.fs & MouButton1));
    }
    if (key == KeyAltX || key == KeyAltF4) {
      ProgramKeys(key);
      continue;
    }

    if (key == 0) {  // a press of button 1
      auto hit = std::find_if(items.begin(), items.end(),
                              [&](MenuNode* item) { return OnNode(*item, event); });
      if (hit != items.end()) {
        MenuNode* item = *hit;
        PaintAttr(item->row, item->column, item->row, u16(item->column + item->size - 1),
                  PressedAttr);
        WaitForRelease();
        DrawNode(*item, drawn && items[drawnCurrent] == item);
        // A button still held when the program is to end chooses nothing.
        if (ExitRequested()) continue;
        active = !choose(std::size_t(hit - items.begin()), true);
      } else if (MenuNode* title = TitleAt(first, event)) {
        if (inSubmenu) {
          redirect.title = title;
          active = false;
        } else {
          target = title;
        }
      } else {
        if (inSubmenu) redirect.click = event;  // the parent menu handles it
        active = false;
      }
      continue;
    }

    switch (key) {
      case KeyUp:
        if (current > 0) --current;
        break;
      case KeyDown:
        if (current + 1 < items.size()) ++current;
        break;
      case KeyHome:
        current = 0;
        break;
      case KeyEnd:
        current = items.size() - 1;
        break;
      case KeyLeft:
        if (inSubmenu) {
          redirect.back = true;
          active = false;
        } else {
          std::vector<MenuNode*> titles = Titles(first);
          auto at = std::find(titles.begin(), titles.end(), shownMenu);
          if (at != titles.end() && at != titles.begin()) target = *(at - 1);
        }
        break;
      case KeyRight:
        if (!inSubmenu) {
          std::vector<MenuNode*> titles = Titles(first);
          auto at = std::find(titles.begin(), titles.end(), shownMenu);
          if (at != titles.end() && at + 1 != titles.end()) target = *(at + 1);
        }
        break;
      case KeyEnter:
        active = !choose(current, false);
        break;
      case KeyEsc:
      case KeyF(10):
        active = false;
        break;
      default: {
        // The highlighted letters first, so that an entry's shortcut key never hides
        // the hotkey of a later entry of the same menu; then the shortcut keys.
        std::size_t found = items.size();
        for (std::size_t i = 0; i < items.size() && found == items.size(); ++i)
          if (items[i]->hotkey != 0 && items[i]->hotkey == key) found = i;
        for (std::size_t i = 0; i < items.size() && found == items.size(); ++i)
          if (items[i]->key == key && key != MenuOpensOnly) found = i;
        if (found != items.size()) {
          active = !choose(found, true);
        } else if (MenuNode* title = TitleWithKey(first, key)) {
          if (inSubmenu) {
            redirect.title = title;
            active = false;
          } else {
            target = title;
          }
        }
        break;
      }
    }
  }

  saved.Close();
  SetCursor(cursorRow, cursorColumn);
  ShowCursor(cursorShown);
  return result == KeyEsc ? 0 : result;
}

MenuNode* FindEntryWithKey(MenuSet& set, u16 key, bool checkOnly) {
  for (auto& node : set.nodes)
    if ((node->flags & MenuEntry) && node->key == key && (!checkOnly || (node->flags & MenuCheck)))
      return node.get();
  return nullptr;
}

}  // namespace

// ---- Records ----------------------------------------------------------------------------

MenuSet::MenuSet(MenuSet&& other) noexcept
    : nodes(std::move(other.nodes)),
      first(std::exchange(other.first, nullptr)),
      hints(std::exchange(other.hints, nullptr)),
      hintMargin(other.hintMargin) {}

MenuSet& MenuSet::operator=(MenuSet&& other) noexcept {
  if (this != &other) {
    if (hints) FreeButtons(hints);
    nodes = std::move(other.nodes);
    first = std::exchange(other.first, nullptr);
    hints = std::exchange(other.hints, nullptr);
    hintMargin = other.hintMargin;
  }
  return *this;
}

MenuSet::~MenuSet() {
  if (hints) FreeButtons(hints);
}

MenuNode* AddMenuNode(MenuSet& set, MenuNode* previous, std::string_view text, u16 key,
                      u16 hotkey, u16 flags) {
  MenuNode* node = CheckAlloc(new (std::nothrow) MenuNode, "AddMenuNode");
  set.nodes.emplace_back(node);
  node->text = std::string(text.substr(0, 49));
  node->size = u16(TildeDisplay(node->text).size());
  node->key = key;
  node->hotkey = hotkey;
  node->flags = flags;
  node->prev = previous;
  if (previous) {
    // The first entry of a submenu hangs below its opener; the opener's next stays free
    // for the entry that follows it in its own menu.
    if (OpensSub(*previous) && (flags & MenuSubEntry))
      previous->child = node;
    else
      previous->next = node;
  }
  return node;
}

MenuNode* AddHelpMenu(MenuSet& set, MenuNode* previous) {
  MenuNode* node = AddMenuNode(set, previous, " ~Help ", KeyAlt('H'), 0, MenuTitle);
  if (!set.first) set.first = node;
  node = AddMenuNode(set, node, " ~Help Screen   F1", KeyF(1), 'H', MenuEntry);
  return AddMenuNode(set, node, " ~About QOR/2 ", CmdAbout, 'A', MenuEntry);
}

MenuSet* ScreenMenuSet(u16 screen) {
  if (screen >= menuState.sets.size()) return nullptr;
  if (!menuState.built[screen]) {
    menuState.built[screen] = true;
    LocalInfoSeg local;
    DosGetInfoSeg(local);
    MenuSet set = BuildMenuSet(screen, local.typeProcess == 0);
    if (set.first) menuState.sets[screen] = std::make_unique<MenuSet>(std::move(set));
  }
  return menuState.sets[screen].get();
}

// ---- Running ----------------------------------------------------------------------------

u16 RunMenu(MenuNode* first, MenuNode* opened) {
  if (!first || !opened) return 0;
  Redirect redirect;
  const u16 key = RunMenuLevel(first, opened, redirect);
  // Opened on a submenu alone: a title asked for is handed back as its Alt key.
  if (redirect.title) return redirect.title->key;
  return key;
}

u16 MenuGetEvent(u16 screen, std::string_view keyTemplate, InputEvent& event) {
  SetButtonColours(ButtonStyle::Standard);
  MenuSet* set = ScreenMenuSet(screen);
  if (screen != menuState.shownScreen) {
    const u16 row = GetCursorRow(), column = GetCursorCol();
    menuState.shownScreen = screen;
    if (set) {
      ClearRect(HintRow, 0, HintRow, LastColumn, palette.ScreenAttr);
      if (set->hints) LayoutButtons(set->hints, set->hintMargin, 0, 0, LayoutSpread);
      DrawMenuBar(set->first);
    }
    SetCursor(row, column);
  }
  if (!set) return GetEvent(keyTemplate, event);

  for (const Mirror& mirror : menuState.mirrors)
    if (mirror.screen == screen && mirror.reader)
      if (MenuNode* node = FindEntryWithKey(*set, mirror.key, true))
        node->checked = mirror.reader() ? 1 : 0;

  u16 key = 0;
  do {
    event = InputEvent{};
    key = GetEvent(keyTemplate, event);
  } while (key == 0 && !(event.fs & AnyButton));
  if (key == 0) ButtonClick(set->hints, key, event);

  if (key != 0) {
    bool entryKey = false;
    for (auto& node : set->nodes) {
      if (!(node->flags & MenuEntry) || node->key != key) continue;
      entryKey = true;
      if (node->flags & MenuCheck)
        node->checked ^= 1;
      else
        node->checked = 0;
    }
    if (entryKey) return key;
    if (key == KeyF(10)) return RunMenu(set->first, set->first);
    if (MenuNode* title = TitleWithKey(set->first, key)) return RunMenu(set->first, title);
    return key;
  }
  if (event.fs & (MouButton1 | MouButton2))
    if (MenuNode* title = TitleAt(set->first, event)) return RunMenu(set->first, title);
  return 0;
}

void MenuBarPlain() {
  PaintAttr(0, 0, 0, LastColumn, palette.MenuBarAttr);
  menuState.shownScreen = 0;
}

void ClearHintLine() {
  ClearRect(HintRow, 0, HintRow, LastColumn, palette.ScreenAttr);
  menuState.shownScreen = 0;
}

// ---- Check entries ----------------------------------------------------------------------

void SetMenuCheck(u16 screen, u16 key, bool on) {
  MenuSet* set = ScreenMenuSet(screen);
  if (!set) return;
  for (auto& node : set->nodes)
    if ((node->flags & MenuCheck) && node->key == key) node->checked = on ? 1 : 0;
}

bool MenuCheckState(u16 screen, u16 key) {
  MenuSet* set = ScreenMenuSet(screen);
  if (!set) return false;
  const MenuNode* node = FindEntryWithKey(*set, key, true);
  return node && node->checked;
}

void MirrorMenuCheck(u16 screen, u16 key, MenuSwitchReader reader) {
  auto& mirrors = menuState.mirrors;
  std::erase_if(mirrors, [&](const Mirror& m) { return m.screen == screen && m.key == key; });
  if (reader) mirrors.push_back({screen, key, reader});
}
