#include "platform/message_box.h"

#include <QMessageBox>

#include "platform/text.h"

namespace x86dasm::platform {

namespace {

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
  box.exec();
}

}  // namespace x86dasm::platform
