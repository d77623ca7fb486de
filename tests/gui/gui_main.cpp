// Test main of the desktop program's tests: one QApplication for all of them, and settings kept
// in a directory of their own, and so is the notes database.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <string>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests runs this too, without the tests' environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::string config = ::testing::TempDir() + "x86dasm-config-XXXXXX";
  if (mkdtemp(config.data())) qputenv("XDG_CONFIG_HOME", config.c_str());
  // The notes database too, unless the harness named a directory for it.
  std::string data = ::testing::TempDir() + "x86dasm-data-XXXXXX";
  if (!qEnvironmentVariableIsSet("XDG_DATA_HOME") && mkdtemp(data.data()))
    qputenv("XDG_DATA_HOME", data.c_str());
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  return RUN_ALL_TESTS();
}
