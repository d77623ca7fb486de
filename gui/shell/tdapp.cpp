/*
 * Builds the frame around the listing window and passes the listing's state on to the frame's
 * title, control-bar buttons, status bar and command enablers. Run calls InitMainWindow first,
 * which creates the pointers that the setters below check before use. Commands from the menu and
 * the control bar both go to the listing's Command, and hovering shows hints through ShowHint.
 * Closing the frame ends the event loop with code 0.
 */
#include "gui/shell/tdapp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QMenuBar>
#include <QScreen>
#include <QToolBar>

#include "gui/listing/tdwin.h"
#include "gui/shell/commands.h"
#include "gui/shell/status_bar.h"
#include "platform/control_bar.h"
#include "platform/menu.h"
#include "platform/text.h"

namespace x86dasm {

// Exiting stops QApplication::exec in Run, which then returns 0 as the run's exit code.
void TDFrame::closeEvent(QCloseEvent* event) {
  event->accept();
  QCoreApplication::exit(0);
}

TDApp::TDApp(std::string fileName) : fileName_(std::move(fileName)) {}

TDApp::~TDApp() = default;

QString TDApp::Title(const std::string& fileName) {
  QString name = platform::FromLocal(fileName);
  // "[*]" in a window title is Qt's placeholder for the modified mark; doubled it stands for itself.
  name.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  return QStringLiteral("32/16-bit disassembler v%1.%2 ALPHA - [%3]").arg(1).arg(0).arg(name);
}

void TDApp::InitMainWindow() {
  frame_ = std::make_unique<TDFrame>();
  frame_->setWindowTitle(Title(fileName_));
  frame_->setWindowIcon(QIcon(QStringLiteral(":/x86dasm.svg")));

  listing_ = new TDWin(fileName_, this);
  frame_->setCentralWidget(listing_);
  // A null listing drops the command.
  auto route = [this](int id) {
    if (listing_) listing_->Command(id);
  };
  auto hint = [this](int id) { ShowHint(id); };

  menu_ = new platform::MenuBar(frame_->menuBar(), MainMenu(), route, hint);

  auto* toolBar = new QToolBar(frame_.get());
  toolBar->setObjectName(QStringLiteral("controlBar"));
  toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
  bar_ = new platform::ControlBar(toolBar, ControlBarGadgets(), route, hint);
  frame_->addToolBar(Qt::TopToolBarArea, toolBar);

  status_ = new TDStatusBar(frame_.get());
  frame_->setStatusBar(status_);

  // Each command is enabled only while a listing exists and the listing's own check agrees;
  // UpdateCommandUi applies this to the menu items and buttons.
  enablers_.Add(kCmProgramOffsets, [this] { return listing_ && listing_->CeProgramOffsets(); });
  enablers_.Add(kCmGotoEP, [this] { return listing_ && listing_->CeGotoEP(); });
  UpdateCommandUi();
}

int TDApp::Run() {
  InitMainWindow();
  // When loading fails, the frame is never shown, but the event loop below still starts.
  if (listing_->SetupWindow()) {
    // Room for a whole listing line and a screenful of lines.
    frame_->resize(QSize(860, 640).boundedTo(frame_->screen()->availableSize()));
    frame_->show();
    listing_->setFocus();
  }
  return QApplication::exec();
}

void TDApp::SetViewModeButton(int mode) {
  static constexpr int kButtons[] = {kCm16Bit, kCm32Bit, kCmHexDump};
  // Mode 1 presses kCm32Bit; a negative mode, a mode above 2 or a missing control bar does
  // nothing.
  if (!bar_ || mode < 0 || mode > 2) return;
  bar_->SetDown(kButtons[mode], true);
}

void TDApp::SetButtonDown(int id, bool down) {
  if (bar_ && bar_->Button(id)) bar_->SetDown(id, down);
}

void TDApp::ShowFileSize(int size) {
  if (status_) status_->SetSizeText(QStringLiteral("%1 bytes").arg(size));
}

void TDApp::SetTitle(const std::string& fileName) {
  if (frame_) frame_->setWindowTitle(Title(fileName));
}

void TDApp::CloseFrame() {
  if (frame_) frame_->close();
}

void TDApp::UpdateCommandUi() { enablers_.Update(menu_, bar_); }

void TDApp::ShowHint(int id) {
  if (!status_) return;
  // A negative id clears the hint; any other id, 0 included, sets its hint text cut to 127
  // characters.
  if (id < 0) status_->ClearHint();
  else status_->SetHint(QString::fromUtf8(HintText(id)).left(127));
}

}  // namespace x86dasm
