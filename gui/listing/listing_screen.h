// What the listing's controllers see of the widget that shows the listing: the screen of lines it
// shows, its font and height, scrolling, and the widget that owns their dialogs, messages,
// progress and dump windows. The widget implements it; the controllers know no more of it.
#pragma once

#include <cstdint>

#include "listing/scroll.h"

class QPoint;
class QRect;
class QWidget;

namespace x86dasm {

struct ListingFont;
struct Screen;

class ListingScreen {
 public:
  // The screen model of what the widget shows.
  virtual const Screen& CurrentScreen() = 0;
  virtual const ListingFont& Font() const = 0;
  virtual int32_t LinesPerPage() const = 0;
  virtual int32_t ClientHeight() const = 0;  // of the lines, in pixels
  // A scroll action on the listing, as its scroll bar does it.
  virtual void Scroll(ScrollAction action, uint16_t thumb) = 0;
  // The owner of the controllers' dialogs, messages, progress and windows.
  virtual QWidget* Owner() = 0;
  // A point of the lines' area on the desktop; a part of that area drawn again.
  virtual QPoint ToGlobal(QPoint p) const = 0;
  virtual void Update(const QRect& area) = 0;
  // What the screen shows has changed: its model is made again.
  virtual void Repaint() = 0;

 protected:
  ~ListingScreen() = default;
};

}  // namespace x86dasm
