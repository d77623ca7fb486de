// Message boxes with owner, text, title, buttons and icon. Every message box of the program goes
// through MessageBox(); tests install a hook that captures the call and answers it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace x86dasm::platform {

// Buttons (low four bits) and icon (next four bits) of a message box.
enum MessageBoxType : unsigned {
  kMbOk = 0x00,
  kMbOkCancel = 0x01,
  kMbYesNo = 0x04,
  kMbIconHand = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconExclamation = 0x30,
  kMbIconAsterisk = 0x40,
};
inline constexpr unsigned kMbButtonMask = 0x0F;
inline constexpr unsigned kMbIconMask = 0xF0;

// The button that closed a message box.
enum MessageBoxResult : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

struct MessageBoxCall {
  QWidget* owner = nullptr;
  std::string text;
  std::string title;
  unsigned type = kMbOk;
};

// Shows a modal message box; text and title are shown as plain text, never as markup. Returns the
// button pressed.
int MessageBox(QWidget* owner, std::string_view text, std::string_view title, unsigned type);

// Test seam: with a hook set, MessageBox() shows nothing and returns the hook's answer.
using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace x86dasm::platform
