// Support for the desktop program's tests: message boxes and the open-file dialog answered
// through the platform's seams, and the main window built around a file as at start-up.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <stdio.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QAction>

#include "gui/listing/find_controller.h"
#include "gui/listing/listing_model.h"
#include "gui/listing/listing_window.h"
#include "gui/listing/mouse_controller.h"
#include "gui/listing/selection_controller.h"
#include "gui/listing/xrefs_controller.h"
#include "gui/shell/main_window.h"
#include "gui/shell/settings.h"
#include "gui/shell/status_bar.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/scroll_bar.h"

namespace x86dasm::test {

// A file of the given bytes in the test's temporary directory.
inline std::string WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A raw file of calls that all target offset 0: calls callers of one line.
inline std::string ManyCallers(uint32_t calls) {
  std::string bytes(size_t(calls) * 5, '\0');
  for (uint32_t i = 0; i < calls; ++i) {
    const uint32_t rel = uint32_t(-int64_t(i) * 5 - 5);
    bytes[size_t(i) * 5] = char(0xE8);
    for (int b = 0; b < 4; ++b) bytes[size_t(i) * 5 + 1 + size_t(b)] = char(rel >> (8 * b));
  }
  return bytes;
}

// Where a vertical scroll bar draws its thumb.
inline QRect ThumbRect(QScrollBar* bar) {
  QStyleOptionSlider opt;
  opt.initFrom(bar);
  opt.orientation = Qt::Vertical;
  opt.minimum = bar->minimum();
  opt.maximum = bar->maximum();
  opt.sliderPosition = bar->sliderPosition();
  opt.sliderValue = bar->value();
  opt.singleStep = bar->singleStep();
  opt.pageStep = bar->pageStep();
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
}

inline std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.8X", v);
  return buf;
}

#ifdef PRINTER
// What x86dasm-print writes for a command line.
inline std::string Printed(const std::string& args) {
  std::string out;
  FILE* pipe = ::popen((std::string(PRINTER) + " " + args).c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ::pclose(pipe);
  return out;
}
#endif

inline std::string Fixture(const char* name) { return std::string(FIXTURE_DIR) + "/" + name; }
inline std::string Corpus(const char* name) { return std::string(CORPUS_DIR) + "/" + name; }

// The first reference of a kind on the listing window's screen, -1 when there is none.
inline int FindReference(ListingWindow* w, int kind) {
  const ReferenceTable& refs = w->CurrentScreen().references;
  for (int i = 0; i < refs.count; ++i)
    if (refs.refs[i].kind == kind) return i;
  return -1;
}

// The menu bar's items by command id (0 for pop-ups): the first design's File, View and Goto, the
// pop-ups added beside them, the PE commands of a PE image, and About.
inline constexpr int kAddedPopups = 5;
inline std::vector<int> BarIdsOf(bool pe, std::vector<int> dynamic = {}) {
  std::vector<int> ids{0, 0, 120};
  ids.insert(ids.end(), kAddedPopups, 0);
  if (pe) ids.insert(ids.end(), {130, 140, 150});
  ids.insert(ids.end(), dynamic.begin(), dynamic.end());
  ids.push_back(190);
  return ids;
}

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ListingWindow::WheelAccumulator() = 0;
    Settings::SetFullInstructionSet(false);
    Settings::SetLabelLines(false);
    platform::SetMessageBoxHook(
        [this](const platform::MessageBoxCall& call) { messages.push_back(call); });
    platform::SetOpenFileHook([this](const platform::OpenFileRequest& request, std::string& path) {
      openRequests.push_back(request);
      if (nextOpen.empty()) return false;
      path = nextOpen;
      return true;
    });
  }
  void TearDown() override {
    app.reset();
    platform::SetMessageBoxHook(nullptr);
    platform::SetOpenFileHook(nullptr);
    QApplication::processEvents();
  }

  // Builds the main window around file, sets the listing up (loading the file) and shows it with
  // the listing's client area clientHeight pixels high.
  ListingWindow* Open(const std::string& file, int clientHeight = 400) {
    app = std::make_unique<MainWindow>(file);
    loaded = app->Setup();
    app->resize(800, 300);
    app->show();
    if (!QTest::qWaitForWindowExposed(app.get())) ADD_FAILURE() << "main window not exposed";
    // Grow the window until the listing's client area has the wanted height.
    ListingWindow* w = app->Listing();
    app->resize(800, app->height() + clientHeight - w->viewport()->height());
    QApplication::processEvents();
    return w;
  }

  // Runs a command as its menu item or button does.
  void Command(int id) {
    QAction* a = app->Action(id);
    ASSERT_NE(a, nullptr) << id;
    a->trigger();
  }
  bool Checked(int id) const { return app->Action(id)->isChecked(); }
  bool Enabled(int id) const { return app->Action(id)->isEnabled(); }
  // The command's item stands in the menu bar.
  bool InBar(int id) const {
    const std::vector<int> ids = app->BarIds();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }

  // Answers the next open-file dialog with path ("" cancels) and runs "&Open...".
  void OpenWithDialog(const std::string& path) {
    nextOpen = path;
    Command(101);
    nextOpen.clear();
    QApplication::processEvents();
  }

  std::unique_ptr<MainWindow> app;
  bool loaded = false;
  std::vector<platform::MessageBoxCall> messages;
  std::vector<platform::OpenFileRequest> openRequests;
  std::string nextOpen;
};

}  // namespace x86dasm::test
