// Command enablers: for each command whose enabled state is computed, a function of the program's
// state. Update() applies them to the menu items and buttons of those commands; every other button
// is enabled, since its command is handled. Call it whenever the state they read may have changed.
#pragma once

#include <functional>
#include <map>

namespace x86dasm::platform {

class MenuBar;
class ControlBar;

class CommandEnablers {
 public:
  void Add(int id, std::function<bool()> enabled) { enablers_[id] = std::move(enabled); }
  bool Enabled(int id) const;
  void Update(MenuBar* menu, ControlBar* bar) const;

 private:
  std::map<int, std::function<bool()>> enablers_;
};

}  // namespace x86dasm::platform
