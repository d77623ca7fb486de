// The listing's input in its own terms. Qt's key, wheel, mouse and scroll-bar input is translated
// here once, at the edge; the listing widget handles the result in one place (its Input()).
#pragma once

#include <QPoint>
#include <cstdint>
#include <vector>

#include "listing/scroll.h"

class QEvent;
class QKeyEvent;
class QWheelEvent;

namespace x86dasm {

struct ListingInput {
  enum class Kind {
    None,             // not the listing's: left to Qt
    Key,              // a key of the listing: scrolling, Left and Right, Tab
    ExtendSelection,  // Shift with Up, Down, Page Up or Page Down (key)
    Escape,           // clears the selection; without one it is not the listing's
    ScrollBar,        // an action of the scroll bar (action, thumb)
    Wheel,            // a wheel turn (turn)
    Press,            // the left button down on the lines (point, shift)
    Move,             // the mouse moved over the lines (point, leftHeld)
    Release,          // the left button up (point)
    OtherButton,      // another button down: taken, nothing done
    Back,             // the mouse's back and forward buttons
    Forward,
    Leave,            // the mouse left the lines
  };
  Kind kind = Kind::None;
  ListingKey key = ListingKey::Tab;
  ScrollAction action = kScrollLineUp;
  uint16_t thumb = 0;
  WheelTurn turn;
  QPoint point;
  bool shift = false;
  bool leftHeld = false;
};

ListingInput KeyInput(const QKeyEvent& event);
std::vector<ListingInput> WheelInput(const QWheelEvent& event);
// The mouse over the lines; Kind::None for the other events of the lines' area.
ListingInput MouseInput(const QEvent& event);
// Tab and Shift+Tab without Ctrl, Alt or Meta: the listing's (it toggles the view), not the
// focus chain's.
bool IsListingTab(const QKeyEvent& event);

}  // namespace x86dasm
