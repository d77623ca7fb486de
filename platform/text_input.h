// A dialog that asks for one line of text. Tests install a hook that captures the request and
// answers it.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace x86dasm::platform {

struct TextRequest {
  QWidget* owner = nullptr;
  std::string title;
  std::string label;  // what to type, above the field
  std::string text;   // the field's text to begin with (UTF-8)
  int maxLength = 32767;
};

// Shows the dialog; on OK writes the typed text (UTF-8) and returns true, on cancel returns
// false and leaves text as it was.
bool GetText(const TextRequest& request, std::string& text);

using TextInputHook = std::function<bool(const TextRequest&, std::string&)>;
void SetTextInputHook(TextInputHook hook);

}  // namespace x86dasm::platform
