// ExportsDialog: the names a PE image exports, the file offset of the chosen one, and a jump there.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gui/dialogs/dialog_support.h"
#include "listing/file_image.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace x86dasm {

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
  uint32_t directory_ = 0;
  QComboBox* names_;     // control 401
  std::vector<uint32_t> offsets_;  // file offset of each item's code or data
  QLabel* address_;      // control 402
  QPushButton* goThere_;  // control 403
};

}  // namespace x86dasm
