#include "gui/dialogs/imports_dlg.h"

#include <QComboBox>

#include "pe/imports.h"
#include "platform/message_box.h"

namespace x86dasm {

ImportsDialog::ImportsDialog(QWidget* parent, FileImage& image)
    : ModelessDialog(parent, kImportsCaption, 6, 15, 101, 60), image_(image) {
  AddLabel("Module :", 4, 4, 32, 8);
  modules_ = AddCombo(301, 8, 16, 88, 56);
  AddLabel("Function names :", 4, 32, 60, 8);
  functions_ = AddCombo(302, 8, 44, 88, 76);
  connect(modules_, &QComboBox::activated, this, [this] { EvModCBSelChange(); });
}

QWidget* ImportsDialog::FirstFocus() { return modules_; }

bool ImportsDialog::SetupWindow() {
  ImportModules modules;
  {
    ImageLock lock(image_);
    if (!lock) {
      setWindowTitle(QString::fromLatin1(kCaptionLockError));
      return true;
    }
    modules = ReadImportModules(lock.View());
    if (modules.status == DirectoryStatus::NotPe) {
      setWindowTitle(QString::fromLatin1(kCaptionNotPe));
      return true;
    }
    valid_ = true;
    modules_->clear();
    if (modules.status == DirectoryStatus::NoDirectory) setWindowTitle(QString::fromLatin1(kCaptionWrongDirectory));
  }
  if (modules.status == DirectoryStatus::NoDirectory) {
    platform::MessageBox(this, kNoImportsMessage, kNoImportsTitle,
                         platform::MessageIcon::Information);
    return false;
  }
  directory_ = modules.directory;
  QStringList names;
  for (const std::string& m : modules.modules) names.append(FileText(m));
  modules_->addItems(names);
  modules_->setCurrentIndex(0);
  EvModCBSelChange();
  return true;
}

void ImportsDialog::EvModCBSelChange() {
  const int index = modules_->currentIndex();
  if (!valid_ || directory_ == 0 || index < 0) return;
  ImageLock lock(image_);
  if (!lock) {
    platform::MessageBox(this, kLockErrorMessage, kImportsSelChangeTitle);
    return;
  }
  functions_->clear();
  QStringList names;
  for (const std::string& f : ReadImportFunctions(lock.View(), directory_, index))
    names.append(FileText(f));
  functions_->addItems(names);
  functions_->setCurrentIndex(0);
}

}  // namespace x86dasm
