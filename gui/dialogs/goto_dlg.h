// GotoDialog: moves the listing to a hexadecimal file offset, RVA or memory address; stays open.
#pragma once

#include <cstdint>
#include <functional>

#include "gui/dialogs/dialog_support.h"
#include "listing/file_image.h"
#include "pe/goto.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace x86dasm {

class GotoDialog : public ModelessDialog {
 public:
  // gotoOffset: the listing's go-to (it refuses offsets outside the file itself).
  GotoDialog(QWidget* parent, FileImage& image, std::function<void(int32_t)> gotoOffset);

  bool SetupWindow() override;
  void CmGoThere();

 protected:
  QWidget* FirstFocus() override;

 private:
  FileImage& image_;
  std::function<void(int32_t)> gotoOffset_;
  void GotoElfAddress(uint64_t address);
  GotoSetup setup_;
  bool elf_ = false;  // an ELF file: the memory address is a virtual address
  QRadioButton* fileOffset_;
  QRadioButton* rva_;
  QRadioButton* memAddress_;
  QLineEdit* edit_;
  QPushButton* goThere_;
};

}  // namespace x86dasm
