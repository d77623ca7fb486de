/*
 * Lists the names a PE or ELF image exports and shows the file offset of the chosen one; Go there!
 * hands that offset to the listing's go-to. For a PE image each name and each offset is read from
 * the image when needed, under its own image lock. An ELF file's defined dynamic symbols and their
 * offsets are read once into elf_. EvFuncCBSelChange() refreshes the address after each choice.
 */
#include "gui/dialogs/exports_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <new>

#include "gui/dialogs/name_list_model.h"
#include "platform/message_box.h"

namespace x86dasm {

ExportsDialog::ExportsDialog(QWidget* parent, FileImage& image,
                         std::function<void(int32_t)> gotoOffset)
    : ModelessDialog(parent, kExportsCaption, 6, 15, 101, 64),
      image_(image),
      gotoOffset_(std::move(gotoOffset)) {
  AddLabel("Function names :", 4, 4, 56, 8);
  names_ = AddCombo(401, 8, 16, 88, 76);
  AddLabel("Address :", 4, 35, 32, 8);
  address_ = AddLabel("00400105x", 44, 35, 52, 8, 402, true);
  goThere_ = new QPushButton(QStringLiteral("Go there!"), this);
  goThere_->setObjectName(ControlName(403));
  goThere_->setGeometry(Du(46, 47, 50, 14));
  goThere_->setDefault(true);
  nameList_ = new NameListModel(this);
  UseNameList(names_, nameList_);
  connect(names_, &QComboBox::activated, this, [this] { EvFuncCBSelChange(); });
  connect(goThere_, &QPushButton::clicked, this, [this] { CmGoThere(); });
  // These registrations make FitWidth() widen the name list for its longest names and move the
  // address and the button right by the same amount.
  FitToItems(names_);
  StretchWithDialog(names_);
  KeepAtRight(address_);
  KeepAtRight(goThere_);
}

QWidget* ExportsDialog::FirstFocus() { return names_; }

bool ExportsDialog::SetupWindow() {
  try {
    ImageLock lock(image_);
    if (!lock) {
      setWindowTitle(QString::fromLatin1(kCaptionLockError));
      // If the image cannot be locked, the dialog still opens, with the error as its caption.
      return true;
    }
    if (const ElfIndex* elf = image_.Elf()) {
      elf_ = ReadElfNameLists(*elf);
      valid_ = true;
      nameList_->Reset(int(elf_->exports.size()), [this](int row, int maxChars) {
        return BytesQText(elf_->exports[size_t(row)], maxChars);
      });
      names_->setCurrentIndex(0);
      if (names_->currentIndex() < 0) address_->clear();
      EvFuncCBSelChange();
      return true;
    }
    table_ = ReadExportTable(lock.View());
    if (table_.status == DirectoryStatus::NotPe) {
      setWindowTitle(QString::fromLatin1(kCaptionNotPe));
      return true;
    }
    valid_ = true;
    nameList_->Reset(0, nullptr);
    if (table_.status == DirectoryStatus::NoDirectory)
      setWindowTitle(QString::fromLatin1(kCaptionWrongDirectory));
  } catch (const std::bad_alloc&) {
    platform::MessageBox(this, kNotEnoughMemoryMessage, kNotEnoughMemoryTitle);
    return false;
  }
  // An image without an export directory closes the dialog once the message is dismissed; the
  // false makes Create() delete it without showing it.
  if (table_.status == DirectoryStatus::NoDirectory) {
    platform::MessageBox(this, kNoExportsMessage, kNoExportsTitle,
                         platform::MessageIcon::Information);
    return false;
  }
  // Each name is read when the list shows it.
  nameList_->Reset(table_.count, [this](int row, int maxChars) {
    // Each row takes its own lock, since the model may ask for names long after SetupWindow() has
    // returned; a row that cannot lock shows an empty name.
    ImageLock lock(image_);
    if (!lock) return QString();
    return ListNameQText(lock.View(), ReadExportEntry(lock.View(), table_, uint32_t(row)).name,
                         maxChars);
  });
  names_->setCurrentIndex(0);
  // Without a name there is no address to show, not even the placeholder.
  if (names_->currentIndex() < 0) address_->clear();
  EvFuncCBSelChange();
  return true;
}

uint32_t ExportsDialog::FileOffsetOf(int index) {
  if (elf_) {
    const uint64_t offset = elf_->exportOffsets[size_t(index)];
    // An ELF symbol with no place in the file gives 0xFFFFFFFF.
    return offset == ElfNameLists::kNotInFile ? 0xFFFFFFFFu : uint32_t(offset);
  }
  ImageLock lock(image_);
  // A failed lock gives offset 0.
  if (!lock) return 0;
  return ReadExportEntry(lock.View(), table_, uint32_t(index)).fileOffset;
}

void ExportsDialog::EvFuncCBSelChange() {
  const int index = names_->currentIndex();
  // Nothing is shown before SetupWindow() has read a table, for a PE image without a directory, or
  // when no name is chosen.
  if (!valid_ || (table_.directory == 0 && !elf_) || index < 0) return;
  address_->setText(QString::fromStdString(FormatOffset(FileOffsetOf(index))));
}

void ExportsDialog::CmGoThere() {
  const int index = names_->currentIndex();
  if (index < 0) {
    platform::MessageBox(this, kSelectItemMessage, kNoFunctionSelectedTitle);
    return;
  }
  // Without a go-to callback the button only checks that a name is chosen.
  if (gotoOffset_) gotoOffset_(int32_t(FileOffsetOf(index)));
}

}  // namespace x86dasm
