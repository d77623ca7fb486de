// Windows that another window owns through a QPointer.
#pragma once

#include <QPointer>

namespace x86dasm::platform {

// The owned window if it is open, else null.
template <class Window>
Window* OpenWindow(const QPointer<Window>& w) {
  return w && w->isVisible() ? w.data() : nullptr;
}

// Closes an owned window: closing hides it at once and deletes it later.
template <class Window>
void CloseWindow(QPointer<Window>& w) {
  if (w) w->close();
  w = nullptr;
}

}  // namespace x86dasm::platform
