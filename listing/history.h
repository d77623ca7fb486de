// Back and forward over the places the listing jumped to, as in a web browser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace x86dasm {

enum class ListingView { Asm32, Asm16, Hex, Asm64 };

// A place of the listing: its top line's file offset and its view.
struct Place {
  uint32_t offset = 0;
  ListingView view = ListingView::Asm32;
  friend bool operator==(const Place&, const Place&) = default;
};

// The places in the order they were visited and the one the listing is at. Each call takes the
// place where the listing is now (which scrolling may have moved from the recorded one) and keeps
// it, so that going back and forward again returns to it.
class History {
 public:
  static constexpr size_t kCapacity = 128;  // the oldest place goes when a new one is beyond it

  // A jump from here to there (goto, entry point, a followed reference, a return, a find hit, a
  // cross-reference). The places after the current one are dropped. A jump to the place the
  // listing is at changes nothing.
  void Jump(Place here, Place there);
  // The previous place; false (and no change) when there is none.
  bool Back(Place here, Place& to);
  // The place that Back left; false when there is none.
  bool Forward(Place here, Place& to);

  bool CanGoBack() const { return current_ > 0; }
  bool CanGoForward() const { return current_ + 1 < places_.size(); }
  void Clear() { places_.clear(), current_ = 0; }

  size_t Size() const { return places_.size(); }
  size_t Current() const { return current_; }
  const Place& At(size_t i) const { return places_[i]; }  // 0 = oldest

 private:
  std::vector<Place> places_;
  size_t current_ = 0;  // index of the listing's place when places_ is not empty
};

}  // namespace x86dasm
