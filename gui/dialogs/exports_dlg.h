// ExportsDialog: the names a PE image exports, the file offset of the chosen one, and a jump there.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "gui/dialogs/dialog_support.h"
#include "elf/elf_dynamic.h"
#include "listing/file_image.h"
#include "pe/exports.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace x86dasm {

class NameListModel;

class ExportsDialog : public ModelessDialog {
 public:
  // gotoOffset: the listing's go-to (it refuses offsets outside the file itself).
  ExportsDialog(QWidget* parent, FileImage& image, std::function<void(int32_t)> gotoOffset);

  // False (after the "no exports" message) when the image has no export directory.
  bool SetupWindow() override;
  void EvFuncCBSelChange();
  void CmGoThere();

 protected:
  QWidget* FirstFocus() override;

 private:
  FileImage& image_;
  std::function<void(int32_t)> gotoOffset_;
  bool valid_ = false;
  ExportTable table_;
  std::optional<ElfNameLists> elf_;  // an ELF file's defined dynamic symbols
  QComboBox* names_;     // control 401
  NameListModel* nameList_;
  QLabel* address_;      // control 402
  QPushButton* goThere_;  // control 403

  // The file offset of the item's code or data, read from the image.
  uint32_t FileOffsetOf(int index);
};

}  // namespace x86dasm
