/*
 * Builds Qt tool buttons from gadget definitions and keeps a parallel list of kind, id and button
 * in bar order. A click reaches Clicked through the list index captured at construction. Clicked
 * updates an exclusive group through SetDown, then queues the command. SetDown changes check
 * states under signal blockers. An event filter on each button reports the mouse entering or
 * leaving as hints.
 */
#include "platform/control_bar.h"

#include <QEvent>
#include <QIcon>
#include <QMetaObject>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace x86dasm::platform {

ControlBar::ControlBar(QToolBar* bar, std::span<const GadgetDef> gadgets,
                       std::function<void(int)> command, std::function<void(int)> hint)
    : QObject(bar), bar_(bar), command_(std::move(command)), hint_(std::move(hint)) {
  bar_->setIconSize(QSize(22, 22));
  bar_->setMovable(false);
  bar_->setFloatable(false);
  // Separator sizes are in units of half the frame width, at least one pixel; a frame width of 4
  // gives 2, so 3 units make a 6 by 6 gap.
  const int border = std::max(1, bar_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) / 2);
  for (const GadgetDef& g : gadgets) {
    if (g.kind == GadgetKind::Separator) {
      auto* gap = new QWidget(bar_);
      gap->setFixedSize(g.separatorUnits * border, g.separatorUnits * border);
      bar_->addWidget(gap);
      // Separators get an entry too, so the list keeps the bar's order and a run of exclusive
      // buttons ends at a separator; their null button keeps them out of Button and ButtonIds.
      gadgets_.push_back({g.kind, 0, nullptr});
      continue;
    }
    auto* button = new QToolButton(bar_);
    button->setIcon(QIcon(QString::fromUtf8(g.picture)));
    button->setIconSize(QSize(22, 22));
    button->setAutoRepeat(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCheckable(g.kind != GadgetKind::Command);
    button->setChecked(g.down);
    button->setEnabled(false);
    button->installEventFilter(this);
    // The click handler's captured index is this button's slot in gadgets_, which grows only here.
    const size_t index = gadgets_.size();
    connect(button, &QToolButton::clicked, this, [this, index] { Clicked(index); });
    bar_->addWidget(button);
    gadgets_.push_back({g.kind, g.id, button});
  }
}

void ControlBar::Clicked(size_t index) {
  const Gadget& g = gadgets_[index];
  // Re-checks the button, since a click on a down checkable button has just unchecked it.
  if (g.kind == GadgetKind::Exclusive) SetDown(g.id, true);  // stays down, also when it was
  const int id = g.id;
  // Queued, so the command runs after the click's signal handling has returned.
  QMetaObject::invokeMethod(this, [this, id] { command_(id); }, Qt::QueuedConnection);
}

void ControlBar::SetDown(int id, bool down) {
  for (size_t i = 0; i < gadgets_.size(); ++i) {
    if (gadgets_[i].id != id || !gadgets_[i].button) continue;
    {
      const QSignalBlocker block(gadgets_[i].button);
      gadgets_[i].button->setChecked(down);
    }
    if (!down || gadgets_[i].kind != GadgetKind::Exclusive) return;
    // Pop up the rest of the run of exclusive buttons around it.
    auto popUp = [this](size_t j) {
      const QSignalBlocker block(gadgets_[j].button);
      gadgets_[j].button->setChecked(false);
    };
    // Walks left while a slot remains and the neighbour is exclusive, stopping at a command
    // button, a non-exclusive button or a separator.
    for (size_t j = i; j-- > 0 && gadgets_[j].kind == GadgetKind::Exclusive;) popUp(j);
    for (size_t j = i + 1; j < gadgets_.size() && gadgets_[j].kind == GadgetKind::Exclusive; ++j)
      popUp(j);
    return;
  }
}

bool ControlBar::IsDown(int id) const {
  const QToolButton* b = Button(id);
  return b && b->isChecked();
}

void ControlBar::Enable(int id, bool enable) {
  if (QToolButton* b = Button(id)) b->setEnabled(enable);
}

bool ControlBar::IsEnabled(int id) const {
  const QToolButton* b = Button(id);
  return b && b->isEnabled();
}

QToolButton* ControlBar::Button(int id) const {
  for (const Gadget& g : gadgets_)
    if (g.button && g.id == id) return g.button;
  return nullptr;
}

std::vector<int> ControlBar::ButtonIds() const {
  std::vector<int> ids;
  for (const Gadget& g : gadgets_)
    if (g.button) ids.push_back(g.id);
  return ids;
}

bool ControlBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
    for (const Gadget& g : gadgets_) {
      if (g.button != watched) continue;
      hint_(event->type() == QEvent::Enter ? g.id : -1);
      break;
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace x86dasm::platform
