// The open-file dialog. Tests install a hook that captures the request and answers it.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace x86dasm::platform {

struct OpenFileRequest {
  QWidget* owner = nullptr;
  std::string title;
  std::string filterName;     // shown in the filter list, e.g. "All files(*.*)"
  std::string filterPattern;  // "*.*" matches every file, as on the old platform
  std::string initialPath;    // the dialog starts with this name
};

// Shows the dialog; the file must exist. On OK writes the chosen path and returns true; on
// cancel returns false and leaves path as it was.
bool GetOpenFileName(const OpenFileRequest& request, std::string& path);

using OpenFileHook = std::function<bool(const OpenFileRequest&, std::string&)>;
void SetOpenFileHook(OpenFileHook hook);

}  // namespace x86dasm::platform
