/*
 * Builds a Qt menu bar from a flat list of level-tagged item definitions, then addresses command
 * items by id and pop-up titles by position. MakeCommand tags each command action with its id and
 * appends it to commands_, the list Find scans, so pop-up titles are reached only through
 * PopupAction. Hovers and the event filter report highlighting through hint_, and choosing an item
 * calls command_ after Qt's own check toggle is undone. The right-hand item's action sits behind a
 * corner tool button, outside every menu and the bar's action list, so BarIds, BarTexts and
 * InsertBefore treat it apart.
 */
#include "platform/menu.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <algorithm>

namespace x86dasm::platform {

namespace {
constexpr char kIdProperty[] = "x86dasmCommand";

// Gives 0 for a null action and for one without the id property, such as a pop-up's menu action,
// which is how pop-ups report the hint 0.
int IdOf(const QAction* action) {
  return action ? action->property(kIdProperty).toInt() : 0;
}
}  // namespace

MenuBar::MenuBar(QMenuBar* bar, std::span<const MenuItemDef> items,
                 std::function<void(int)> command, std::function<void(int)> hint)
    : QObject(bar), bar_(bar), command_(std::move(command)), hint_(std::move(hint)) {
  std::vector<QMenu*> open;  // the pop-up of each level being filled
  for (const MenuItemDef& item : items) {
    // Truncating to the item's level leaves open.back() as the enclosing pop-up. For File (0),
    // Open (1), Recent (1, pop-up), Last (2), back() is File for Open and Recent for Last, so an
    // item above level 0 must follow a pop-up one level up.
    open.resize(size_t(item.level));
    const QString text = QString::fromUtf8(item.text);
    QAction* action = nullptr;
    if (item.flags & kMenuPopup) {
      QMenu* menu = item.level == 0 ? bar_->addMenu(text) : open.back()->addMenu(text);
      connect(menu, &QMenu::hovered, this, [this](QAction* a) { hint_(IdOf(a)); });
      if (item.level == 0) {
        // Only top-level pop-ups send 0 on show and -1 on hide, so opening a nested pop-up does
        // not end the hint.
        connect(menu, &QMenu::aboutToShow, this, [this] { hint_(0); });
        connect(menu, &QMenu::aboutToHide, this, [this] { hint_(-1); });
      }
      action = menu->menuAction();
      open.push_back(menu);
    } else if (item.flags & kMenuSeparator) {
      open.back()->addSeparator();
      continue;
    } else {
      action = MakeCommand(text, item.id, item.flags);
      if (item.flags & kMenuRight) {
        right_ = new QToolButton(bar_);
        right_->setText(text);  // with its mnemonic, which a default action would drop
        // Clicking the button triggers the action, so the command runs through the same handler as
        // menu items.
        connect(right_, &QToolButton::clicked, action, &QAction::trigger);
        right_->setAutoRaise(true);
        right_->setFocusPolicy(Qt::NoFocus);
        right_->installEventFilter(this);
        bar_->setCornerWidget(right_, Qt::TopRightCorner);
        rightAction_ = action;
      } else if (item.level == 0) {
        bar_->addAction(action);
      } else {
        open.back()->addAction(action);
      }
    }
    if (item.flags & (kMenuChecked | kMenuCheckable)) action->setCheckable(true);
    // setChecked emits no triggered signal, so the initial marks reach no command.
    if (item.flags & kMenuChecked) action->setChecked(true);
    if (item.flags & kMenuGrayed) action->setEnabled(false);
  }
  // Command items of the bar itself show their hints while hovered; a pop-up's title shows the
  // empty hint while its menu is open.
  connect(bar_, &QMenuBar::hovered, this, [this](QAction* a) {
    // Pop-up titles are skipped because their menu's aboutToShow already sends 0.
    if (!a->menu()) hint_(IdOf(a));
  });
  bar_->installEventFilter(this);
}

QAction* MenuBar::MakeCommand(const QString& text, int id, unsigned flags) {
  auto* action = new QAction(text, bar_);
  action->setProperty(kIdProperty, id);
  if (flags & (kMenuChecked | kMenuCheckable)) action->setCheckable(true);
  // By the time triggered arrives, Qt has already flipped the check and passes the new state.
  // Restoring the old state with the action's signals blocked emits no toggled signal.
  connect(action, &QAction::triggered, this, [this, action, id](bool checked) {
    if (action->isCheckable()) {
      const QSignalBlocker block(action);
      action->setChecked(!checked);  // the command sets its check marks itself
    }
    hint_(-1);  // choosing an item ends the menu, from the keyboard too
    command_(id);
  });
  commands_.push_back(action);
  return action;
}

QAction* MenuBar::Find(int id) const {
  for (QAction* a : commands_)
    if (IdOf(a) == id) return a;
  return nullptr;
}

bool MenuBar::CheckItem(int id, bool check) {
  QAction* a = Find(id);
  if (!a) return false;
  const bool was = a->isChecked();
  // A non-checkable action ignores setChecked, so checking makes it checkable first; unchecking
  // leaves it as it is.
  if (check && !a->isCheckable()) a->setCheckable(true);
  a->setChecked(check);
  return was;
}

bool MenuBar::IsChecked(int id) const {
  const QAction* a = Find(id);
  return a && a->isChecked();
}

void MenuBar::EnableItem(int id, bool enable) {
  if (QAction* a = Find(id)) a->setEnabled(enable);
}

bool MenuBar::IsEnabled(int id) const {
  const QAction* a = Find(id);
  return a && a->isEnabled();
}

// Each position indexes the current level's actions, separators included, and every step must land
// on a pop-up. For example, {1, 0} is the first entry of the bar's second pop-up and must itself
// be a pop-up. An empty path gives null.
QAction* MenuBar::PopupAction(std::initializer_list<int> path) const {
  QList<QAction*> level = bar_->actions();
  QAction* found = nullptr;
  for (int pos : path) {
    if (pos < 0 || pos >= level.size()) return nullptr;
    found = level[pos];
    if (!found->menu()) return nullptr;
    level = found->menu()->actions();
  }
  return found;
}

void MenuBar::CheckPopup(std::initializer_list<int> path, bool check) {
  if (QAction* a = PopupAction(path)) {
    a->setCheckable(true);
    a->setChecked(check);
  }
}

bool MenuBar::IsPopupChecked(std::initializer_list<int> path) const {
  const QAction* a = PopupAction(path);
  return a && a->isChecked();
}

bool MenuBar::InsertBefore(int beforeId, int id, std::string_view text) {
  QAction* before = Find(beforeId);
  if (!before) return false;
  // MakeCommand records the action in commands_ before its place is known, so the last lines undo
  // that when no menu holds before.
  QAction* action =
      MakeCommand(QString::fromUtf8(text.data(), qsizetype(text.size())), id, 0);
  if (before == rightAction_) {
    bar_->addAction(action);  // the right-hand item stands after every other one
    return true;
  }
  if (bar_->actions().contains(before)) {
    bar_->insertAction(before, action);
    return true;
  }
  for (QMenu* menu : bar_->findChildren<QMenu*>()) {
    if (menu->actions().contains(before)) {
      menu->insertAction(before, action);
      return true;
    }
  }
  commands_.pop_back();
  delete action;
  return false;
}

bool MenuBar::DeleteItem(int id) {
  QAction* a = Find(id);
  // The right-hand item is refused, because rightAction_ and the corner button refer to it.
  if (!a || a == rightAction_) return false;
  commands_.erase(std::find(commands_.begin(), commands_.end(), a));
  delete a;
  return true;
}

void MenuBar::DrawMenuBar() { bar_->update(); }

std::vector<int> MenuBar::BarIds() const {
  std::vector<int> ids;
  for (QAction* a : bar_->actions()) ids.push_back(a->menu() ? 0 : IdOf(a));
  if (rightAction_) ids.push_back(IdOf(rightAction_));
  return ids;
}

std::vector<QString> MenuBar::BarTexts() const {
  std::vector<QString> texts;
  for (QAction* a : bar_->actions()) texts.push_back(a->text());
  if (rightAction_) texts.push_back(rightAction_->text());
  return texts;
}

bool MenuBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == right_ && event->type() == QEvent::Enter) hint_(IdOf(rightAction_));
  // Leaving sends -1 only when no bar entry is active, so moving from the bar into an open pop-up
  // keeps its hint.
  if ((watched == right_ || watched == bar_) && event->type() == QEvent::Leave &&
      !bar_->activeAction())
    hint_(-1);
  return QObject::eventFilter(watched, event);
}

}  // namespace x86dasm::platform
