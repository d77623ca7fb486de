/*
 * Keeps at most one dialog of each kind (goto, image properties, imports and exports) for the
 * loaded file. Each dialog is held in a QPointer, which becomes null once that dialog is
 * destroyed. Every Show method first raises a dialog that is still open and only builds a new one
 * when there is none. Loads close all of them. Image properties needs a PE image, while imports
 * and exports also accept an ELF file; for any other file a message box appears instead.
 */
#include "gui/shell/image_dialogs.h"

#include <QWidget>
#include <new>

#include "gui/dialogs/exports_dlg.h"
#include "gui/dialogs/goto_dlg.h"
#include "gui/dialogs/image_props_dlg.h"
#include "gui/dialogs/imports_dlg.h"
#include "gui/listing/listing_model.h"
#include "pe/dialog_texts.h"
#include "platform/message_box.h"
#include "platform/owned_window.h"

namespace x86dasm {

namespace {

template <class Window>
bool Raise(Window* open) {
  // False for no open dialog, which tells the caller to build one.
  if (!open) return false;
  open->raise();
  open->activateWindow();
  return true;
}

}  // namespace

ImageDialogs::ImageDialogs(ListingModel& model, QWidget* dialogParent, QObject* parent)
    : QObject(parent), model_(model), dialogParent_(dialogParent) {
  connect(&model, &ListingModel::loadStarting, this, &ImageDialogs::CloseAll);
}

// The dialogs read the file image: they go before it.
ImageDialogs::~ImageDialogs() {
  // A QPointer whose dialog is already gone yields null, which delete ignores.
  delete imageProps_.data();
  delete imports_.data();
  delete exports_.data();
  delete goto_.data();
}

GotoDialog* ImageDialogs::Goto() const { return platform::OpenWindow(goto_); }
ImagePropertiesDialog* ImageDialogs::ImageProperties() const {
  return platform::OpenWindow(imageProps_);
}
ImportsDialog* ImageDialogs::Imports() const { return platform::OpenWindow(imports_); }
ExportsDialog* ImageDialogs::Exports() const { return platform::OpenWindow(exports_); }

void ImageDialogs::CloseAll() {
  platform::CloseWindow(imageProps_);
  platform::CloseWindow(imports_);
  platform::CloseWindow(exports_);
  platform::CloseWindow(goto_);
}

void ImageDialogs::ShowGoto() {
  if (Raise(Goto())) return;
  // The goto dialog's chosen offset becomes a jump of the listing model.
  auto* dialog =
      new GotoDialog(dialogParent_, model_.Image(), [this](int32_t o) { model_.GotoOffset(o); });
  // goto_ is set only when Create succeeds; otherwise the field stays null and the next ShowGoto
  // tries again.
  if (dialog->Create()) goto_ = dialog;
}

// A PE dialog: for a PE image (or with elfToo an ELF file) the one dialog of its kind, otherwise
// the message of its title.
template <class Dialog, class Make>
void ImageDialogs::OpenPeDialog(QPointer<Dialog>& dialog, const char* noPeTitle, Make make,
                                bool elfToo) {
  // Two cases pass: a PE image, or an ELF file when elfToo is set. Everything else, including ELF
  // without elfToo, gets the message titled noPeTitle.
  if (!model_.IsPe() && !(elfToo && model_.Image().Elf())) {
    platform::MessageBox(dialogParent_, kNoPeMessage, noPeTitle,
                         platform::MessageIcon::Information);
    return;
  }
  if (Raise(platform::OpenWindow(dialog))) return;
  // A failed allocation while making the dialog shows the memory message and leaves the field as
  // it was.
  try {
    Dialog* made = make();
    if (made->Create()) dialog = made;  // a dialog that closes itself at once is deleted
  } catch (const std::bad_alloc&) {
    platform::MessageBox(dialogParent_, kNotEnoughMemoryMessage, kNotEnoughMemoryTitle);
  }
}

void ImageDialogs::ShowImageProperties() {
  // elfToo stays false, so image properties opens only for PE images.
  OpenPeDialog(imageProps_, kNoImagePropsTitle,
               [this] { return new ImagePropertiesDialog(dialogParent_, model_.Image()); });
}

void ImageDialogs::ShowImports() {
  // true: imports are also listed for ELF files.
  OpenPeDialog(imports_, kCantShowImportsTitle,
               [this] { return new ImportsDialog(dialogParent_, model_.Image()); }, true);
}

void ImageDialogs::ShowExports() {
  OpenPeDialog(exports_, kCantShowExportsTitle, [this] {
    // A chosen export becomes a jump of the listing model, as the goto dialog's offsets do.
    return new ExportsDialog(dialogParent_, model_.Image(),
                             [this](int32_t o) { model_.GotoOffset(o); });
  }, true);
}

}  // namespace x86dasm
