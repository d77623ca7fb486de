// A menu bar addressed as on the old platform: items by command id (check, grey, insert before a
// command, delete), pop-ups by position. Check marks change only through these operations: Qt's
// own toggling of a checkable item is undone before its command runs, so a command reads the
// state the user saw.
#pragma once

#include <QObject>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QToolButton;

namespace x86dasm::platform {

enum MenuItemFlags : unsigned {
  kMenuPopup = 0x01,      // opens the items of the next level that follow it
  kMenuSeparator = 0x02,
  kMenuChecked = 0x04,    // shown with a check mark at first
  kMenuGrayed = 0x08,     // disabled at first
  kMenuCheckable = 0x10,  // has room for a check mark
  kMenuRight = 0x20,      // a command item at the right end of the menu bar
};

// One item of a menu resource; level 0 items stand in the menu bar, level n + 1 items belong to
// the level n pop-up before them.
struct MenuItemDef {
  int level = 0;
  const char* text = "";
  int id = 0;
  unsigned flags = 0;
};

class MenuBar : public QObject {
  Q_OBJECT

 public:
  // command(id) runs when an item is chosen; hint(id) when an item is highlighted (0 for a
  // pop-up or separator), hint(-1) when the menu closes.
  MenuBar(QMenuBar* bar, std::span<const MenuItemDef> items, std::function<void(int)> command,
          std::function<void(int)> hint);

  bool Exists(int id) const { return Find(id) != nullptr; }
  // Sets the check mark of an item; returns whether it was checked before.
  bool CheckItem(int id, bool check);
  bool IsChecked(int id) const;
  void EnableItem(int id, bool enable);
  bool IsEnabled(int id) const;
  // Check mark of the pop-up item at a position path from the menu bar, e.g. {1, 0}.
  void CheckPopup(std::initializer_list<int> path, bool check);
  bool IsPopupChecked(std::initializer_list<int> path) const;
  // Inserts a command item before the item with command beforeId, in the same menu. False when
  // beforeId does not exist.
  bool InsertBefore(int beforeId, int id, std::string_view text);
  bool DeleteItem(int id);
  // Shows the changes of the menu bar itself.
  void DrawMenuBar();

  // The menu bar's items from left to right (the right-hand one last): command ids, 0 for pop-ups.
  std::vector<int> BarIds() const;
  std::vector<QString> BarTexts() const;
  QAction* Action(int id) const { return Find(id); }
  QMenuBar* Bar() const { return bar_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* Find(int id) const;
  QAction* PopupAction(std::initializer_list<int> path) const;
  QAction* MakeCommand(const QString& text, int id, unsigned flags);

  QMenuBar* bar_;
  QToolButton* right_ = nullptr;  // the right-hand item
  QAction* rightAction_ = nullptr;
  std::vector<QAction*> commands_;  // every command item, for lookup by id
  std::function<void(int)> command_;
  std::function<void(int)> hint_;
};

}  // namespace x86dasm::platform
