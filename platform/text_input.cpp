/*
 * Asks for one line of text in a QInputDialog, or lets an installed hook answer instead.
 */
#include "platform/text_input.h"

#include <QInputDialog>
#include <QLineEdit>

namespace x86dasm::platform {

namespace {
TextInputHook& Hook() {
  static TextInputHook hook;
  return hook;
}
}  // namespace

void SetTextInputHook(TextInputHook hook) { Hook() = std::move(hook); }

bool GetText(const TextRequest& request, std::string& text) {
  if (Hook()) return Hook()(request, text);

  QInputDialog dialog(request.owner);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowTitle(QString::fromUtf8(request.title));
  dialog.setLabelText(QString::fromUtf8(request.label));
  dialog.setTextValue(QString::fromUtf8(request.text));
  // The length limit goes on the dialog's own line edit; when none is found, no limit is applied.
  if (QLineEdit* edit = dialog.findChild<QLineEdit*>()) edit->setMaxLength(request.maxLength);
  if (dialog.exec() != QDialog::Accepted) return false;
  text = dialog.textValue().toStdString();
  return true;
}

}  // namespace x86dasm::platform
