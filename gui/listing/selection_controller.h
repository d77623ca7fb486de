// Selection and copy: whole lines of the listing, from the line where the selection started (the
// anchor) to the line it was extended to, held as file offsets; copies of them as the printer
// prints them or as their bytes.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

#include "listing/print_text.h"

namespace x86dasm {

class ListingModel;
class ListingScreen;

// The most text a copy makes. Its peak memory is the text once, while it is made and while it is
// on the clipboard; the forms that other programs ask for are made from it when they ask.
inline constexpr uint64_t kMaxCopyText = uint64_t(256) << 20;

class SelectionController : public QObject {
  Q_OBJECT

 public:
  // The selection of the lines of model that screen shows; it goes when the lines change.
  SelectionController(ListingModel& model, ListingScreen& screen);

  bool HasSelection() const { return selection_.has_value(); }
  uint32_t Begin() const;  // the first selected line's offset
  uint32_t End() const;    // just after the last selected line's bytes
  void SelectLine(uint32_t lineOffset, bool extend);
  void Extend(int lines);  // by lines from its moving end (the top line to begin with)
  void SelectAll();
  void Clear();
  // Copies the selected lines as the printer prints them, or their bytes as hex pairs, to the
  // clipboard and the primary selection.
  void CopyLines();
  void CopyBytes();
  // Scrolls the listing until the line at lineOffset is on the screen.
  void EnsureVisible(uint32_t lineOffset);

  // The most text a copy makes (kMaxCopyText); tests set less.
  static uint64_t& MaxCopyText();

 signals:
  void selectionChanged();

 private:
  void Set(std::optional<std::pair<uint32_t, uint32_t>> selection);
  void Copy(const QString& label, SelectionText what);

  ListingModel& model_;
  ListingScreen& screen_;
  std::optional<std::pair<uint32_t, uint32_t>> selection_;  // anchor and moving end
};

}  // namespace x86dasm
