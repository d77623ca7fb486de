/*
 * Keeps the listing's selection as a pair of line offsets (anchor, moving end) and turns it into
 * copied text. Set is the only place that changes the pair, and it emits selectionChanged only on
 * a real change. The model's linesChanging and loadStarting signals clear the selection, so its
 * offsets never outlive the lines they point into. Begin and End turn the unordered pair into a
 * byte range; End locks the image to find where the last line ends. Copy runs the text writer as
 * long work under a size limit, then puts the bytes on the clipboard unless the work was cancelled
 * or the text grew too large.
 */
#include "gui/listing/selection_controller.h"

#include <QByteArray>
#include <algorithm>
#include <cstdlib>

#include "gui/listing/copied_text.h"
#include "gui/listing/listing_model.h"
#include "gui/listing/listing_screen.h"
#include "gui/listing/long_work.h"
#include "listing/screen.h"
#include "platform/message_box.h"

namespace x86dasm {

namespace {
constexpr char kCopyTitle[] = "Copy";
constexpr char kCopyTooLargeMessage[] =
    "The selection is too large to copy (its text would be more than 256 MiB).\n"
    "x86dasm-print writes listings of any size.";
}  // namespace

// A function-local static, so tests can lower the limit through the returned reference; each copy
// reads it once at its start.
uint64_t& SelectionController::MaxCopyText() {
  static uint64_t limit = kMaxCopyText;
  return limit;
}

SelectionController::SelectionController(ListingModel& model, ListingScreen& screen)
    : QObject(screen.Owner()), model_(model), screen_(screen) {
  connect(&model, &ListingModel::linesChanging, this, &SelectionController::Clear);
  connect(&model, &ListingModel::loadStarting, this, &SelectionController::Clear);
}

// The pair is unordered: extending upward leaves the moving end below the anchor, so the smaller
// offset is the first line. With no selection, both Begin and End give 0.
uint32_t SelectionController::Begin() const {
  return selection_ ? std::min(selection_->first, selection_->second) : 0;
}

uint32_t SelectionController::End() const {
  if (!selection_) return 0;
  const ListingState& s = model_.State();
  const uint32_t last = std::max(selection_->first, selection_->second);
  // SelectAll stores the file size itself as the moving end, which is no line's offset, so it is
  // returned as is. For a 1000-byte file selected whole, End gives 1000 without asking for a line
  // end; a zero size falls through.
  if (last == uint32_t(s.view.fileSize) && last > 0) return last;  // the whole file
  ImageLock lock(model_.Image());
  // Without the image the line's length is unknown, so the range ends at the line's own offset.
  if (!lock) return last;
  // Taking the max with last + 1 keeps the range at least one byte long even when LineEndOffset
  // does not move past last.
  return std::max(last + 1, LineEndOffset(model_.Settings(lock.View()), s.view.hexMode, last));
}

void SelectionController::Set(std::optional<std::pair<uint32_t, uint32_t>> selection) {
  // Repeated clicks on the same line do not emit selectionChanged.
  if (selection == selection_) return;
  selection_ = selection;
  emit selectionChanged();
}

void SelectionController::SelectLine(uint32_t lineOffset, bool extend) {
  // Extending keeps the anchor and moves only the second offset. With no selection, or without
  // extend, the clicked line becomes a one-line selection.
  if (extend && selection_) Set(std::make_pair(selection_->first, lineOffset));
  else Set(std::make_pair(lineOffset, lineOffset));
}

void SelectionController::SelectAll() {
  const int32_t size = model_.State().view.fileSize;
  if (size <= 0) return;
  // From the first line to the end of the file, however its lines fall.
  Set(std::make_pair(0u, uint32_t(size)));
}

void SelectionController::Clear() { Set(std::nullopt); }

void SelectionController::Extend(int lines) {
  const ViewState& view = model_.State().view;
  if (view.fileSize <= 0) return;
  ImageLock lock(model_.Image());
  if (!lock) return;
  const ListingSettings settings = model_.Settings(lock.View());
  const uint32_t size = uint32_t(view.fileSize);
  std::pair<uint32_t, uint32_t> sel =
      selection_ ? *selection_ : std::make_pair(uint32_t(view.top), uint32_t(view.top));
  // Clamping to size - 1 turns the end-of-file marker that SelectAll stores into a real offset, so
  // steps start inside the file; the check above makes size at least 1.
  uint32_t active = std::min(sel.second, size - 1);
  for (int n = 0; n < std::abs(lines); ++n) {
    if (lines > 0) {
      const uint32_t next = LineEndOffset(settings, view.hexMode, active);
      // Stops at the last line, whose end reaches the file size, and also when a line end fails to
      // move forward, so the loop cannot stall.
      if (next >= size || next <= active) break;
      active = next;
    } else if (view.hexMode) {
      // Hex lines have a fixed width, so a step up is a subtraction; stopping below kHexLineBytes
      // keeps the unsigned offset from wrapping.
      if (active < kHexLineBytes) break;
      active -= kHexLineBytes;
    } else {
      // In assembler mode a line's start depends on decoding, so StepBack runs on a copy of the
      // view with its top at the active line, leaving the real view unmoved. A result not below
      // active means there is no earlier line.
      ViewState v = view;
      v.top = int32_t(active);
      const int32_t previous = x86dasm::StepBack(v, lock.View());
      if (previous >= int32_t(active)) break;
      active = uint32_t(previous);
    }
  }
  sel.second = active;
  Set(sel);
  EnsureVisible(active);
}

void SelectionController::EnsureVisible(uint32_t lineOffset) {
  const ViewState& view = model_.State().view;
  if (lineOffset < uint32_t(view.top)) {
    model_.ShowOffset(int32_t(lineOffset));
    return;
  }
  // Scrolls down one line at a time until the line starts before the end of the last shown line.
  // The guard bounds this at four pages of steps. A screen shorter than a page means the file's
  // end is shown.
  for (int guard = 0; guard < 4 * std::max(1, screen_.LinesPerPage()); ++guard) {
    const Screen& screen = screen_.CurrentScreen();
    if (screen.lines.empty() || lineOffset < screen.lines.back().next ||
        int(screen.lines.size()) < screen_.LinesPerPage())
      return;
    const int32_t top = view.top;
    screen_.Scroll(kScrollLineDown, 0);
    // view refers to the model's state, so it sees the scroll; an unchanged top means the listing
    // cannot go further.
    if (view.top == top) return;
  }
}

void SelectionController::CopyLines() {
  // Copied lines follow the current view: hex lines in hex mode, assembler lines otherwise.
  Copy(QStringLiteral("Copying lines..."),
       model_.State().view.hexMode ? SelectionText::HexLines : SelectionText::AsmLines);
}

void SelectionController::CopyBytes() {
  Copy(QStringLiteral("Copying bytes..."), SelectionText::HexPairs);
}

// The text of the selected lines, to the clipboard and the primary selection.
void SelectionController::Copy(const QString& label, SelectionText what) {
  if (!selection_) return;
  const uint32_t begin = Begin(), end = End();
  ImageLock lock(model_.Image());
  if (!lock) return;
  const ListingSettings settings = model_.Settings(lock.View());
  // Each byte as the character of the same code (the X11 STRING target carries the printer's
  // bytes unchanged).
  QByteArray text;
  // ascii starts true and turns false at the first piece with a non-ASCII byte; it goes to
  // PutOnClipboard with the bytes.
  bool ascii = true;
  SelectionTextWritten written;
  const uint64_t limit = MaxCopyText();
  // The lambda returns false on cancel or overflow; done is RunLongWork's result.
  const bool done = RunLongWork(screen_.Owner(), label, [&](const WorkControl& w) {
    written = WriteSelectionText(settings, what, begin, end, limit,
                                 [&](std::string_view piece) {
                                   text.append(piece.data(), qsizetype(piece.size()));
                                   ascii = ascii && IsAscii(piece.data(), piece.size());
                                 },
                                 w);
    return !written.cancelled && !written.tooLarge;
  });
  // Checked before done, because an overflow also ends the work. The partial text is dropped
  // first, so it is not held while the message is up.
  if (written.tooLarge) {
    text = QByteArray();
    platform::MessageBox(screen_.Owner(), kCopyTooLargeMessage, kCopyTitle,
                         platform::MessageIcon::Information);
    return;
  }
  // A cancelled copy leaves the clipboard as it was.
  if (!done) return;
  QWidget* owner = screen_.Owner();
  RunGuarded(owner, [&] { PutOnClipboard(text, ascii, owner); });
}

}  // namespace x86dasm
