// ImportsDialog: the modules a PE image imports from and, for the chosen one, its functions.
#pragma once

#include <optional>

#include <cstdint>
#include <functional>

#include "gui/dialogs/dialog_support.h"
#include "elf/elf_dynamic.h"
#include "listing/file_image.h"
#include "pe/imports.h"

class QComboBox;

namespace x86dasm {

class NameListModel;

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
  ImportDirectory directory_;
  ImportFunctionTable functionTable_;  // of the chosen module
  std::optional<ElfNameLists> elf_;    // an ELF file's libraries and their imports
  QComboBox* modules_;    // control 301
  QComboBox* functions_;  // control 302
  NameListModel* moduleNames_;
  NameListModel* functionNames_;
};

}  // namespace x86dasm
