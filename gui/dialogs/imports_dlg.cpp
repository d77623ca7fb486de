/*
 * Lists an image's imported modules and, for the chosen module, the functions it imports. For a PE
 * image each module name is read per row under a fresh image lock. Choosing a module reads its
 * function table into functionTable_, whose names are then also read per row. An ELF file's
 * libraries and each library's imports are read once into elf_. Only the module list reacts to a
 * choice.
 */
#include "gui/dialogs/imports_dlg.h"

#include <QComboBox>

#include <new>

#include "gui/dialogs/name_list_model.h"
#include "platform/message_box.h"

namespace x86dasm {

ImportsDialog::ImportsDialog(QWidget* parent, FileImage& image)
    : ModelessDialog(parent, kImportsCaption, 6, 15, 101, 60), image_(image) {
  AddLabel("Module :", 4, 4, 32, 8);
  modules_ = AddCombo(301, 8, 16, 88, 56);
  AddLabel("Function names :", 4, 32, 60, 8);
  functions_ = AddCombo(302, 8, 44, 88, 76);
  moduleNames_ = new NameListModel(this);
  functionNames_ = new NameListModel(this);
  UseNameList(modules_, moduleNames_);
  UseNameList(functions_, functionNames_);
  connect(modules_, &QComboBox::activated, this, [this] { EvModCBSelChange(); });
  // Both lists widen with the dialog to fit their longest names.
  for (QComboBox* combo : {modules_, functions_}) {
    FitToItems(combo);
    StretchWithDialog(combo);
  }
}

QWidget* ImportsDialog::FirstFocus() { return modules_; }

bool ImportsDialog::SetupWindow() {
  try {
    ImageLock lock(image_);
    if (!lock) {
      setWindowTitle(QString::fromLatin1(kCaptionLockError));
      return true;
    }
    if (const ElfIndex* elf = image_.Elf()) {
      elf_ = ReadElfNameLists(*elf);
      valid_ = true;
      moduleNames_->Reset(int(elf_->libraries.size()), [this](int row, int maxChars) {
        return BytesQText(elf_->libraries[size_t(row)], maxChars);
      });
      modules_->setCurrentIndex(0);
      EvModCBSelChange();
      return true;
    }
    directory_ = ReadImportDirectory(lock.View());
    if (directory_.status == DirectoryStatus::NotPe) {
      setWindowTitle(QString::fromLatin1(kCaptionNotPe));
      return true;
    }
    valid_ = true;
    moduleNames_->Reset(0, nullptr);
    if (directory_.status == DirectoryStatus::NoDirectory)
      setWindowTitle(QString::fromLatin1(kCaptionWrongDirectory));
  } catch (const std::bad_alloc&) {
    platform::MessageBox(this, kNotEnoughMemoryMessage, kNotEnoughMemoryTitle);
    return false;
  }
  // Without an import directory the dialog closes after the message, and Create() deletes it
  // without showing it.
  if (directory_.status == DirectoryStatus::NoDirectory) {
    platform::MessageBox(this, kNoImportsMessage, kNoImportsTitle,
                         platform::MessageIcon::Information);
    return false;
  }
  // Each module's name is read when the list shows it.
  moduleNames_->Reset(directory_.moduleCount, [this](int row, int maxChars) {
    ImageLock lock(image_);
    // A row read while the image cannot be locked shows an empty name.
    if (!lock) return QString();
    return ListNameQText(lock.View(), ImportModuleName(lock.View(), directory_, uint32_t(row)),
                         maxChars);
  });
  modules_->setCurrentIndex(0);
  EvModCBSelChange();
  return true;
}

void ImportsDialog::EvModCBSelChange() {
  const int index = modules_->currentIndex();
  if (elf_ && index >= 0) {
    // elf_->imports has one name list per library, at the same index as in modules_.
    functionNames_->Reset(int(elf_->imports[size_t(index)].size()), [this, index](int row, int maxChars) {
      return BytesQText(elf_->imports[size_t(index)][size_t(row)], maxChars);
    });
    functions_->setCurrentIndex(0);
    // FitWidth() runs again because the new function names may need more room. It only ever
    // widens, so the dialog keeps the width of the longest list seen.
    FitWidth();
    return;
  }
  // Nothing changes before SetupWindow() has read a directory, for a PE image without one, or when
  // no module is chosen; the function list then keeps its old names.
  if (!valid_ || directory_.directory == 0 || index < 0) return;
  ImageLock lock(image_);
  if (!lock) {
    platform::MessageBox(this, kLockErrorMessage, kImportsSelChangeTitle);
    return;
  }
  functionTable_ = ReadImportFunctionTable(lock.View(), directory_, uint32_t(index));
  functionNames_->Reset(functionTable_.count, [this](int row, int maxChars) {
    ImageLock lock(image_);
    if (!lock) return QString();
    return ListNameQText(lock.View(),
                         ImportFunctionName(lock.View(), functionTable_, uint32_t(row)), maxChars);
  });
  functions_->setCurrentIndex(0);
  FitWidth();
}

}  // namespace x86dasm
