// Message boxes with owner, text, title and icon, and an OK button. Every message box of the
// program goes through MessageBox(); tests install a hook that captures the call.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace x86dasm::platform {

enum class MessageIcon { None, Warning, Information };

struct MessageBoxCall {
  QWidget* owner = nullptr;
  std::string text;
  std::string title;
  MessageIcon icon = MessageIcon::None;
};

// Shows a modal message box; text and title are shown as plain text, never as markup.
void MessageBox(QWidget* owner, std::string_view text, std::string_view title,
                MessageIcon icon = MessageIcon::None);

// Test seam: with a hook set, MessageBox() shows nothing and calls the hook.
using MessageBoxHook = std::function<void(const MessageBoxCall&)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace x86dasm::platform
