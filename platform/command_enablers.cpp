/*
 * Evaluates the registered enablers and applies their results to the menu items and to every
 * button of the bar.
 */
#include "platform/command_enablers.h"

#include "platform/control_bar.h"
#include "platform/menu.h"

namespace x86dasm::platform {

bool CommandEnablers::Enabled(int id) const {
  const auto it = enablers_.find(id);
  // A command with no enabler counts as enabled.
  return it == enablers_.end() || it->second();
}

void CommandEnablers::Update(MenuBar* menu, ControlBar* bar) const {
  if (menu)
    for (const auto& [id, enabled] : enablers_) menu->EnableItem(id, enabled());
  if (bar)
    for (int id : bar->ButtonIds()) bar->Enable(id, Enabled(id));
}

}  // namespace x86dasm::platform
