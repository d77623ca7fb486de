#include "gui/dialogs/exports_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "pe/exports.h"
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
  connect(names_, &QComboBox::activated, this, [this] { EvFuncCBSelChange(); });
  connect(goThere_, &QPushButton::clicked, this, [this] { CmGoThere(); });
}

QWidget* ExportsDialog::FirstFocus() { return names_; }

bool ExportsDialog::SetupWindow() {
  ExportList exports;
  {
    ImageLock lock(image_);
    if (!lock) {
      setWindowTitle(QString::fromLatin1(kCaptionLockError));
      return true;
    }
    exports = ReadExports(lock.View());
    if (exports.status == DirectoryStatus::NotPe) {
      setWindowTitle(QString::fromLatin1(kCaptionNotPe));
      return true;
    }
    valid_ = true;
    names_->clear();
    if (exports.status == DirectoryStatus::NoDirectory) setWindowTitle(QString::fromLatin1(kCaptionWrongDirectory));
  }
  if (exports.status == DirectoryStatus::NoDirectory) {
    platform::MessageBox(this, kNoExportsMessage, kNoExportsTitle,
                         platform::MessageIcon::Information);
    return false;
  }
  directory_ = exports.directory;
  QStringList names;
  offsets_.clear();
  for (const ExportItem& e : exports.items) {
    names.append(FileText(e.name));
    offsets_.push_back(e.fileOffset);
  }
  names_->addItems(names);
  names_->setCurrentIndex(0);
  // Without a name there is no address to show, not even the placeholder.
  if (names_->currentIndex() < 0) address_->clear();
  EvFuncCBSelChange();
  return true;
}

void ExportsDialog::EvFuncCBSelChange() {
  const int index = names_->currentIndex();
  if (!valid_ || directory_ == 0 || index < 0) return;
  address_->setText(QString::fromStdString(FormatOffset(offsets_[size_t(index)])));
}

void ExportsDialog::CmGoThere() {
  const int index = names_->currentIndex();
  if (index < 0) {
    platform::MessageBox(this, kSelectItemMessage, kNoFunctionSelectedTitle);
    return;
  }
  if (gotoOffset_) gotoOffset_(int32_t(offsets_[size_t(index)]));
}

}  // namespace x86dasm
