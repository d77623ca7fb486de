/*
 * Translates Qt's key, wheel and mouse events into ListingInput values, each carrying a Kind and
 * only the fields that kind uses. Events that are not the listing's come back as Kind::None, so
 * the caller can leave them to Qt. Keys are checked in a fixed order: Escape first, then Shift
 * alone with a vertical key, then the listing's plain keys and Ctrl+Home or Ctrl+End. A single
 * wheel event can yield several inputs, one per turn.
 */
#include "gui/listing/listing_input.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <optional>

#include "platform/wheel.h"

namespace x86dasm {

namespace {

using Kind = ListingInput::Kind;

// Only kind is set; the other fields keep their defaults (key Tab, point at zero), so a reader
// must look only at the fields its kind names.
ListingInput Of(Kind kind) {
  ListingInput in;
  in.kind = kind;
  return in;
}

// The keys of the listing; Shift+Tab is Tab. With Ctrl, only Home and End are the listing's (the
// start and the end, as in an editor); with Alt or Meta none is: such a key is a command's
// shortcut, and one whose command is disabled does nothing here.
std::optional<ListingKey> ListingKeyOf(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods = event.modifiers();
  // Alt or Meta is checked before Ctrl, so Ctrl+Alt+Home is not the listing's.
  if (mods & (Qt::AltModifier | Qt::MetaModifier)) return std::nullopt;
  if (mods & Qt::ControlModifier) {
    if (event.key() == Qt::Key_Home) return ListingKey::Home;
    if (event.key() == Qt::Key_End) return ListingKey::End;
    return std::nullopt;
  }
  switch (event.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return ListingKey::Tab;
    case Qt::Key_PageUp: return ListingKey::PageUp;
    case Qt::Key_PageDown: return ListingKey::PageDown;
    case Qt::Key_End: return ListingKey::End;
    case Qt::Key_Home: return ListingKey::Home;
    case Qt::Key_Left: return ListingKey::Left;
    case Qt::Key_Up: return ListingKey::Up;
    case Qt::Key_Right: return ListingKey::Right;
    case Qt::Key_Down: return ListingKey::Down;
    default: return std::nullopt;
  }
}

}  // namespace

ListingInput KeyInput(const QKeyEvent& event) {
  // Escape is taken whatever modifiers are held.
  if (event.key() == Qt::Key_Escape) return Of(Kind::Escape);
  constexpr Qt::KeyboardModifiers kMods =
      Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
  // Only the four named modifiers are compared, and Shift must be the only one held. Shift+Ctrl+Up
  // therefore falls through to ListingKeyOf, which returns none because Ctrl is held. Shift+Left
  // or Shift+Home falls through as well and becomes a plain Key, since ListingKeyOf ignores Shift.
  if ((event.modifiers() & kMods) == Qt::ShiftModifier) {
    // Shift with the vertical keys extends the selection by lines.
    ListingInput in = Of(Kind::ExtendSelection);
    switch (event.key()) {
      case Qt::Key_Up: in.key = ListingKey::Up; return in;
      case Qt::Key_Down: in.key = ListingKey::Down; return in;
      case Qt::Key_PageUp: in.key = ListingKey::PageUp; return in;
      case Qt::Key_PageDown: in.key = ListingKey::PageDown; return in;
      default: break;
    }
  }
  const std::optional<ListingKey> key = ListingKeyOf(event);
  if (!key) return Of(Kind::None);
  ListingInput in = Of(Kind::Key);
  in.key = *key;
  return in;
}

std::vector<ListingInput> WheelInput(const QWheelEvent& event) {
  std::vector<ListingInput> inputs;
  // One input per turn; an event that yields no turns gives an empty vector.
  for (const WheelTurn& turn : platform::WheelTurns(event)) {
    inputs.push_back(Of(Kind::Wheel));
    inputs.back().turn = turn;
  }
  return inputs;
}

ListingInput MouseInput(const QEvent& event) {
  switch (event.type()) {
    case QEvent::MouseButtonPress:
    // A double click is handled like a press.
    case QEvent::MouseButtonDblClick: {
      const auto& mouse = static_cast<const QMouseEvent&>(event);
      if (mouse.button() == Qt::BackButton) return Of(Kind::Back);
      if (mouse.button() == Qt::ForwardButton) return Of(Kind::Forward);
      // Buttons other than left, back and forward are still taken as OtherButton rather than left
      // to Qt.
      if (mouse.button() != Qt::LeftButton) return Of(Kind::OtherButton);
      ListingInput in = Of(Kind::Press);
      in.point = mouse.position().toPoint();
      in.shift = mouse.modifiers() & Qt::ShiftModifier;
      return in;
    }
    case QEvent::MouseMove: {
      const auto& mouse = static_cast<const QMouseEvent&>(event);
      ListingInput in = Of(Kind::Move);
      in.point = mouse.position().toPoint();
      // buttons() gives the buttons held during the move; button() would name no button for a move
      // event.
      in.leftHeld = mouse.buttons() & Qt::LeftButton;
      return in;
    }
    case QEvent::MouseButtonRelease: {
      const auto& mouse = static_cast<const QMouseEvent&>(event);
      // Releases of other buttons are taken like their presses.
      if (mouse.button() != Qt::LeftButton) return Of(Kind::OtherButton);
      ListingInput in = Of(Kind::Release);
      in.point = mouse.position().toPoint();
      return in;
    }
    case QEvent::Leave: return Of(Kind::Leave);
    default: return Of(Kind::None);
  }
}

bool IsListingTab(const QKeyEvent& event) {
  // Shift is not checked, so Shift+Tab, which Qt reports as Backtab, counts as well.
  const bool plain =
      !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  return plain && (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab);
}

}  // namespace x86dasm
