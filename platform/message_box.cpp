#include "platform/message_box.h"

#include <QMessageBox>
#include <QPushButton>

#include "platform/text.h"

namespace x86dasm::platform {

namespace {

MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

QMessageBox::Icon IconOf(unsigned type) {
  switch (type & kMbIconMask) {
    case kMbIconHand: return QMessageBox::Critical;
    case kMbIconQuestion: return QMessageBox::Question;
    case kMbIconExclamation: return QMessageBox::Warning;
    case kMbIconAsterisk: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

int MessageBox(QWidget* owner, std::string_view text, std::string_view title, unsigned type) {
  if (Hook()) return Hook()(MessageBoxCall{owner, std::string(text), std::string(title), type});

  QMessageBox box(owner);
  box.setTextFormat(Qt::PlainText);
  box.setText(FromLocal(text));
  box.setWindowTitle(FromLocal(title));
  box.setIcon(IconOf(type));
  struct Choice {
    QMessageBox::StandardButton button;
    int result;
  };
  Choice choices[2] = {{QMessageBox::Ok, kIdOk}, {QMessageBox::NoButton, 0}};
  switch (type & kMbButtonMask) {
    case kMbOkCancel: choices[1] = {QMessageBox::Cancel, kIdCancel}; break;
    case kMbYesNo: choices[0] = {QMessageBox::Yes, kIdYes}, choices[1] = {QMessageBox::No, kIdNo}; break;
    default: break;
  }
  box.setStandardButtons(choices[0].button | choices[1].button);
  box.setDefaultButton(choices[0].button);
  box.setEscapeButton(choices[1].button != QMessageBox::NoButton ? choices[1].button
                                                                   : choices[0].button);
  const int pressed = box.exec();
  for (const Choice& c : choices)
    if (c.button != QMessageBox::NoButton && pressed == c.button) return c.result;
  return choices[1].button != QMessageBox::NoButton ? choices[1].result : choices[0].result;
}

}  // namespace x86dasm::platform
