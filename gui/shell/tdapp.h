// TDApp: the application object. It builds the main frame around the listing window (menu bar,
// control bar, status bar, icon, title), routes commands and hints, and runs the event loop.
#pragma once

#include <QMainWindow>
#include <QObject>
#include <memory>
#include <string>

#include "platform/command_enablers.h"

namespace x86dasm {

namespace platform {
class ControlBar;
class MenuBar;
}  // namespace platform
class TDStatusBar;
class TDWin;

// The frame: closing it ends the run.
class TDFrame : public QMainWindow {
  Q_OBJECT

 public:
  using QMainWindow::QMainWindow;

 protected:
  void closeEvent(QCloseEvent* event) override;
};

class TDApp : public QObject {
  Q_OBJECT

 public:
  explicit TDApp(std::string fileName);
  ~TDApp() override;

  // Builds the frame with the listing window as client.
  void InitMainWindow();
  // Builds the frame, loads the file and, when that succeeded, shows the frame; then runs the
  // event loop until the run ends. Returns the exit code.
  int Run();

  // Presses the view-mode button of a mode: 0 16-bit, 1 32-bit, 2 hex dump; others do nothing.
  void SetViewModeButton(int mode);
  // Shows a control-bar button pressed or released, when it exists.
  void SetButtonDown(int id, bool down);
  // "%i bytes" in the status bar's size gadget.
  void ShowFileSize(int size);
  void SetTitle(const std::string& fileName);
  void CloseFrame();
  // Evaluates the command enablers for the menu items and buttons.
  void UpdateCommandUi();
  // The hint of a command in the status bar; 0 an empty hint, -1 none.
  void ShowHint(int id);

  // "32/16-bit disassembler v1.0 ALPHA - [file]".
  static QString Title(const std::string& fileName);

  TDFrame* Frame() const { return frame_.get(); }
  TDWin* Listing() const { return listing_; }
  platform::MenuBar* Menu() const { return menu_; }
  platform::ControlBar* Bar() const { return bar_; }
  TDStatusBar* StatusBar() const { return status_; }

 private:
  std::string fileName_;
  std::unique_ptr<TDFrame> frame_;
  TDWin* listing_ = nullptr;          // owned by the frame
  platform::MenuBar* menu_ = nullptr;  // owned by the frame's menu bar
  platform::ControlBar* bar_ = nullptr;
  TDStatusBar* status_ = nullptr;
  platform::CommandEnablers enablers_;
};

}  // namespace x86dasm
