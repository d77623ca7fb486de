/*
 * Moves the listing to a hexadecimal number read as a file offset, an RVA or a memory address.
 * SetupWindow() reads the image's layout into setup_ and enables the kinds the image supports.
 * CmGoThere() parses the typed text, turns an RVA or address into a file offset under an image
 * lock, and passes the offset to the go-to callback. An ELF memory address goes through
 * GotoElfAddress() instead.
 */
#include "gui/dialogs/goto_dlg.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "platform/message_box.h"
#include "platform/text.h"

namespace x86dasm {

GotoDialog::GotoDialog(QWidget* parent, FileImage& image, std::function<void(int32_t)> gotoOffset)
    : ModelessDialog(parent, kGotoCaption, 6, 15, 121, 52),
      image_(image),
      gotoOffset_(std::move(gotoOffset)) {
  auto radio = [this](int id, const char* text, bool enabled, QRect r) {
    auto* b = new QRadioButton(QString::fromLatin1(text), this);
    b->setObjectName(ControlName(id));
    b->setEnabled(enabled);
    b->setGeometry(platform::FitToText(*b, r));
    return b;
  };
  fileOffset_ = radio(501, "File offset", true, Du(6, 5, 44, 12));
  // RVA and memory address start disabled; SetupWindow() enables them for images that have them.
  rva_ = radio(502, "RVA", false, Du(6, 21, 24, 12));
  memAddress_ = radio(503, "Mem address", false, Du(6, 37, 52, 12));
  edit_ = new QLineEdit(QStringLiteral("00441233"), this);
  edit_->setObjectName(ControlName(504));
  edit_->setGeometry(Du(64, 9, 48, 12));
  goThere_ = new QPushButton(QStringLiteral("Go there !"), this);
  goThere_->setObjectName(ControlName(505));
  goThere_->setGeometry(Du(64, 30, 48, 14));
  goThere_->setDefault(true);
  connect(goThere_, &QPushButton::clicked, this, [this] { CmGoThere(); });
  StretchWithDialog(edit_);
  KeepAtRight(goThere_);
  // Tab moves from the radio buttons to the edit field and then to the button.
  setTabOrder(fileOffset_, edit_);
  setTabOrder(edit_, goThere_);
}

QWidget* GotoDialog::FirstFocus() { return edit_; }

bool GotoDialog::SetupWindow() {
  ImageLock lock(image_);
  if (!lock) {
    setWindowTitle(QString::fromLatin1(kCaptionLockError));
    // With no lock the dialog opens with the error as its caption, and only File offset can be
    // chosen.
    return true;
  }
  setup_ = ReadGotoSetup(lock.View());
  elf_ = image_.Elf() != nullptr;
  rva_->setEnabled(setup_.isPe);
  memAddress_->setEnabled(setup_.isPe || elf_);
  edit_->clear();
  fileOffset_->setChecked(true);
  return true;
}

void GotoDialog::CmGoThere() {
  if (elf_ && memAddress_->isChecked()) {
    // Only the first kGotoTextLength characters of the edit field are parsed.
    GotoElfAddress(ParseGotoNumber64(platform::ToLocal(edit_->text().left(kGotoTextLength))));
    return;
  }
  // A non-PE image always reads the number as a file offset, whatever button is checked.
  const GotoKind kind = !setup_.isPe       ? GotoKind::FileOffset
                        : rva_->isChecked()        ? GotoKind::Rva
                        : memAddress_->isChecked() ? GotoKind::MemoryAddress
                                                   : GotoKind::FileOffset;
  const uint64_t value =
      ParseGotoValue(platform::ToLocal(edit_->text().left(kGotoTextLength)), setup_, kind);
  uint32_t offset = uint32_t(value);
  if (kind != GotoKind::FileOffset) {
    GotoResult result;
    {
      ImageLock lock(image_);
      if (!lock) {
        platform::MessageBox(this, kGotoLockErrorMessage, kGotoLockErrorTitle);
        return;
      }
      result = ResolveGotoAddress(lock.View(), setup_, kind, value);
    }
    if (!result.ok) {
      platform::MessageBox(this, result.message, result.title);
      return;
    }
    offset = result.fileOffset;
  }
  if (gotoOffset_) gotoOffset_(int32_t(offset));
}

// A virtual address of an ELF file, through its program headers (an object's sections).
void GotoDialog::GotoElfAddress(uint64_t address) {
  uint64_t offset = 0;
  bool found = false;
  {
    ImageLock lock(image_);
    if (!lock) {
      platform::MessageBox(this, kGotoLockErrorMessage, kGotoLockErrorTitle);
      return;
    }
    const ElfIndex* elf = image_.Elf();
    // An address counts only when a program header maps it and the mapped offset lies inside the
    // view: with a 4096-byte view, offset 4096 is refused.
    found = elf && elf->File().FileOffsetOf(address, &offset) && offset < lock.View().size;
  }
  if (!found) {
    platform::MessageBox(this, kAddressNotInFileMessage, kInvalidMemoryAddressTitle);
    return;
  }
  if (gotoOffset_) gotoOffset_(int32_t(offset));
}

}  // namespace x86dasm
