/*
 * Records visited places: Jump drops the places after current_ and appends, evicting the oldest
 * beyond kCapacity. Back and Forward save here at current_ before stepping.
 */
#include "listing/history.h"

namespace x86dasm {

void History::Jump(Place here, Place there) {
  if (here == there) return;
  if (places_.empty()) {
    places_.push_back(here);
    current_ = 0;
  } else {
    places_[current_] = here;
    places_.resize(current_ + 1);
  }
  places_.push_back(there);
  // Evicting the oldest place shifts every index, so current_ is recomputed afterwards.
  if (places_.size() > kCapacity) places_.erase(places_.begin());
  current_ = places_.size() - 1;
}

bool History::Back(Place here, Place& to) {
  if (!CanGoBack()) return false;
  places_[current_] = here;
  to = places_[--current_];
  return true;
}

bool History::Forward(Place here, Place& to) {
  if (!CanGoForward()) return false;
  places_[current_] = here;
  to = places_[++current_];
  return true;
}

}  // namespace x86dasm
