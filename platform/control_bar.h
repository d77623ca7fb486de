// A bar of picture buttons along the top of the frame: command buttons that send their command,
// exclusive buttons that stay down and pop up the others of their group (a run of adjacent
// exclusive buttons), and non-exclusive buttons that toggle. A click posts the button's command.
#pragma once

#include <QObject>
#include <functional>
#include <span>
#include <vector>

class QToolBar;
class QToolButton;

namespace x86dasm::platform {

enum class GadgetKind { Command, Exclusive, NonExclusive, Separator };

struct GadgetDef {
  GadgetKind kind = GadgetKind::Command;
  int id = 0;                  // command id (buttons)
  const char* picture = "";    // resource path of the button's picture
  bool down = false;           // initial state
  int separatorUnits = 0;      // separators: width in window-border widths
};

class ControlBar : public QObject {
  Q_OBJECT

 public:
  // command(id) is posted when a button is clicked; hint(id) when the mouse enters a button,
  // hint(-1) when it leaves. Buttons start disabled, as the command enablers then set them.
  ControlBar(QToolBar* bar, std::span<const GadgetDef> gadgets, std::function<void(int)> command,
             std::function<void(int)> hint);

  // Sets a button's state; setting an exclusive button down pops up the rest of its group.
  void SetDown(int id, bool down);
  bool IsDown(int id) const;
  void Enable(int id, bool enable);
  bool IsEnabled(int id) const;
  QToolButton* Button(int id) const;
  std::vector<int> ButtonIds() const;
  QToolBar* Bar() const { return bar_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Gadget {
    GadgetKind kind;
    int id;
    QToolButton* button;  // null for separators
  };
  void Clicked(size_t index);

  QToolBar* bar_;
  std::vector<Gadget> gadgets_;
  std::function<void(int)> command_;
  std::function<void(int)> hint_;
};

}  // namespace x86dasm::platform
