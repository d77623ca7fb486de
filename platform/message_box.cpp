/*
 * Shows a modal message box with a single OK button, or passes the call to an installed hook and
 * shows nothing.
 */
#include "platform/message_box.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include "platform/dialog_units.h"
#include "platform/text.h"

namespace x86dasm::platform {

namespace {

// An empty std::function here means no hook is installed.
MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

QMessageBox::Icon IconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

void MessageBox(QWidget* owner, std::string_view text, std::string_view title, MessageIcon icon) {
  if (Hook()) {
    // The views are copied into strings so the record stays valid after the call returns.
    Hook()(MessageBoxCall{owner, std::string(text), std::string(title), icon});
    return;
  }
  QMessageBox box(owner);
  box.setTextFormat(Qt::PlainText);
  box.setText(FromLocal(text));
  box.setWindowTitle(FromLocal(title));
  box.setIcon(IconOf(icon));
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  // As wide as its caption needs: the box sizes itself to its text, so an empty item across its
  // grid holds it open.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const QMargins margins = grid->contentsMargins();
    // This is the caption width less the grid's side margins. The spacer fills a new last row
    // across every column, so the box is at least that wide.
    const int width = CaptionWidth(box.windowTitle()) - margins.left() - margins.right();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  box.exec();
}

}  // namespace x86dasm::platform
