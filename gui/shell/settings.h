// What the program keeps across runs, in the standard per-user settings place (QSettings with
// the application's name): the recent files, the listing font's size, the instruction set of the
// 16-bit and 32-bit views, label lines for PE and DOS files, the main window's geometry.
#pragma once

#include <QByteArray>
#include <QStringList>

namespace x86dasm {

inline constexpr int kMaxRecentFiles = 8;

class Settings {
 public:
  // Full names, the newest first.
  static QStringList RecentFiles();
  // Puts a file at the top of the list (once), keeping the newest eight.
  static void AddRecentFile(const QString& path);
  static void RemoveRecentFile(const QString& path);

  // The listing font's size in pixels; the default when none is kept.
  static int FontPixels(int fallback);
  static void SetFontPixels(int pixels);

  // The full instruction set in the 16-bit and 32-bit views; off when none is kept.
  static bool FullInstructionSet();
  static void SetFullInstructionSet(bool on);

  // Label lines for PE and DOS files; off when none is kept.
  static bool LabelLines();
  static void SetLabelLines(bool on);

  static QByteArray MainWindowGeometry();
  static void SetMainWindowGeometry(const QByteArray& geometry);
};

}  // namespace x86dasm
