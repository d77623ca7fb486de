// ImportsDialog: the modules a PE image imports from and, for the chosen one, its functions.
#pragma once

#include <cstdint>
#include <functional>

#include "gui/dialogs/dialog_support.h"
#include "listing/file_image.h"

class QComboBox;

namespace x86dasm {

class ImportsDialog : public ModelessDialog {
 public:
  ImportsDialog(QWidget* parent, FileImage& image);

  // False (after the "no imports" message) when the image has no import directory.
  bool SetupWindow() override;
  void EvModCBSelChange();

 protected:
  QWidget* FirstFocus() override;

 private:
  FileImage& image_;
  bool valid_ = false;
  uint32_t directory_ = 0;
  QComboBox* modules_;    // control 301
  QComboBox* functions_;  // control 302
};

}  // namespace x86dasm
