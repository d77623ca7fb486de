// ImagePropertiesDialog: the main header values of a PE image and, for the chosen section, its header values
// and flags.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gui/dialogs/dialog_support.h"
#include "listing/file_image.h"

class QComboBox;
class QLabel;

namespace x86dasm {

class ImagePropertiesDialog : public ModelessDialog {
 public:
  ImagePropertiesDialog(QWidget* parent, FileImage& image);

  bool SetupWindow() override;
  void EvSecCBSelChange();

 protected:
  QWidget* FirstFocus() override;

 private:
  FileImage& image_;
  QLabel* header_[6];   // controls 50 to 55
  QLabel* note_;        // 64-bit code or .NET assembly
  QComboBox* sections_;  // control 56
  std::vector<uint32_t> headers_;  // file offset of each item's section header
  QLabel* section_[4];  // controls 57 to 60
  ReadOnlyCheckBox* code_;
  ReadOnlyCheckBox* executable_;
  ReadOnlyCheckBox* initData_;
  ReadOnlyCheckBox* readable_;
  ReadOnlyCheckBox* uninitData_;
  ReadOnlyCheckBox* writeable_;
};

}  // namespace x86dasm
