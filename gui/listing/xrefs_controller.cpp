/*
 * Builds and caches a cross-reference index for the loaded image, and opens a list of the lines
 * that refer to the selected line or, without a selection, the top line. ShowCrossReferences
 * rebuilds the index under an image lock inside cancellable long work only when there is none yet
 * or the view mode, decoded instruction set or string search has changed since it was built; Open
 * then shows a dialog that shares that index. The dialog builds each line's text through a
 * callback that keeps the listing state of the moment it opened and locks the image again for
 * every line. The start of a load closes the dialog and drops the index, so a new file starts
 * without either.
 */
#include "gui/listing/xrefs_controller.h"

#include <string>
#include <vector>

#include "gui/dialogs/xrefs_dlg.h"
#include "gui/listing/listing_model.h"
#include "gui/listing/listing_screen.h"
#include "gui/listing/long_work.h"
#include "gui/listing/selection_controller.h"
#include "gui/style/listing_style.h"
#include "listing/print_text.h"
#include "pe/labels.h"
#include "platform/text.h"

namespace x86dasm {

XrefsController::XrefsController(ListingModel& model, SelectionController& selection,
                                 ListingScreen& screen)
    : QObject(screen.Owner()), model_(model), selection_(selection), screen_(screen) {
  // Done before the load reads the new file, so neither the open list nor a later search works
  // from the previous file's index.
  connect(&model, &ListingModel::loadStarting, this, [this] {
    CloseDialog();
    index_.reset();
  });
}

// QPointer gives null once the dialog is already destroyed, and deleting null does nothing.
XrefsController::~XrefsController() { delete dialog_.data(); }

XrefsDialog* XrefsController::Dialog() const {
  // A dialog that was closed but not destroyed counts as no list.
  return dialog_ && dialog_->isVisible() ? dialog_.data() : nullptr;
}

void XrefsController::CloseDialog() {
  if (dialog_) dialog_->close();
  // Forgotten whether or not close destroyed it, so Dialog() and the next Open no longer see it.
  dialog_ = nullptr;
}

void XrefsController::ShowCrossReferences() {
  const ListingState& s = model_.State();
  // An empty file has no code to search, so the command does nothing.
  if (s.view.fileSize <= 0) return;
  const uint32_t target = selection_.HasSelection() ? selection_.Begin() : uint32_t(s.view.top);
  // The cached index is valid only for the mode, decoded set and string search it was built with;
  // changing any one of these, for example switching from the 32-bit to the 16-bit view, forces a
  // rebuild.
  if (!index_ || mode_ != s.view.mode || set_ != model_.DecodedSet() ||
      strings_ != s.autoStringSearch) {
    ImageLock lock(model_.Image());
    // If the image cannot be locked the command ends silently, and the old index and its key stay
    // as they were.
    if (!lock) return;
    // The code is listed in the assembler view's decoding mode and instruction set.
    const ListingSettings settings = model_.Settings(lock.View());
    const ReferenceContext context = model_.References(lock.View());
    std::shared_ptr<XrefIndex> index;
    // The index is built into a local pointer, so a cancelled run leaves index_ and its key
    // untouched and the next request starts over.
    const bool done = RunLongWork(screen_.Owner(), QStringLiteral("Finding cross-references..."),
                                  [&](const WorkControl& w) {
                                    const std::vector<CodeRange> ranges =
                                        FindCodeRanges(lock.View(), s.kind);
                                    index = std::make_shared<XrefIndex>();
                                    return BuildXrefIndex(settings, context, ranges, *index, w);
                                  });
    if (!done) {
      model_.Say(QStringLiteral("Search cancelled"));
      return;
    }
    // The index and the three values it was built for are stored together, and only after a
    // finished run.
    index_ = std::move(index);
    mode_ = s.view.mode;
    set_ = model_.DecodedSet();
    strings_ = s.autoStringSearch;
  }
  // Runs under RunGuarded, the same wrapper the menu commands use.
  RunGuarded(screen_.Owner(), [&] { Open(target); });
}

// The list of the lines that refer to target, as a view into the index: each line is made from
// the file image when the list shows it, in the view the listing had when the list opened.
void XrefsController::Open(uint32_t target) {
  // index_ is always set here, because ShowCrossReferences returns before this call whenever it
  // has no index. With no sources only a status message appears, and any list already open stays
  // open.
  if (index_->SourcesIn(target).empty()) {
    model_.Say(QStringLiteral("No cross-references to %1").arg(platform::Hex8(target)));
    return;
  }
  // Only one list exists at a time: a new target replaces the old list.
  CloseDialog();
  const ListingState& s = model_.State();
  const int mode = s.view.mode;
  const InstructionSet isa = s.view.isa;
  const bool strings = s.autoStringSearch, shown = s.programOffsetsShown,
             available = s.programOffsetsAvailable;
  ListingModel* model = &model_;
  // The view settings are copied by value, so the list keeps the view it opened in even after the
  // listing switches. The labels' fileMemory and namesAsStored are still read from the live model
  // on every call.
  auto lineText = [model, mode, isa, strings, shown, available](uint32_t offset) {
    std::string text;
    ImageLock lock(model->Image());
    // When the lock fails the line is shown empty.
    if (!lock) return text;
    const ListingSettings settings =
        MakeListingSettings(lock.View(), mode,
                            ImageLabels(model->State().fileMemory, mode, model->State().namesAsStored),
                            strings, shown, available, isa);
    // Asks for exactly one line, starting at offset. The end is computed in 64 bits so that offset
    // 0xFFFFFFFF gives 0x100000000 rather than wrapping to 0.
    AppendAsmText(settings, offset, uint64_t(offset) + 1, 1, text);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  auto* dialog = new XrefsDialog(screen_.Owner(), target, index_, lineText, screen_.Font());
  // Choosing a line in the list jumps the listing there and selects that line.
  connect(dialog, &XrefsDialog::goTo, this, [this](uint32_t offset) {
    RunGuarded(screen_.Owner(), [&] {
      model_.GotoOffset(int32_t(offset));
      selection_.SelectLine(offset, false);
    });
  });
  dialog->show();
  dialog->activateWindow();
  dialog_ = dialog;
}

}  // namespace x86dasm
