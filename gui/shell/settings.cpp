/*
 * Reads and writes each kept setting under a fixed key in a per-user, native-format store that
 * Store() opens afresh for every call. The recent-files list is cleaned on every read, dropping
 * empty entries and repeats and cutting it to kMaxRecentFiles; every change rewrites the whole
 * list.
 */
#include "gui/shell/settings.h"

#include <QSettings>

namespace x86dasm {

namespace {
const QString kRecent = QStringLiteral("recentFiles");
const QString kFont = QStringLiteral("listing/fontPixels");
const QString kFullSet = QStringLiteral("listing/fullInstructionSet");
const QString kLabelLines = QStringLiteral("listing/labelLines");
const QString kGeometry = QStringLiteral("mainWindow/geometry");

// Returned by value, so each accessor below opens one store and drops it when the call ends.
QSettings Store() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("x86dasm"),
                   QStringLiteral("x86dasm"));
}
}  // namespace

QStringList Settings::RecentFiles() {
  QStringList files = Store().value(kRecent).toStringList();
  files.removeAll(QString());
  files.removeDuplicates();
  while (files.size() > kMaxRecentFiles) files.removeLast();
  return files;
}

void Settings::AddRecentFile(const QString& path) {
  QStringList files = RecentFiles();
  files.removeAll(path);
  // For example, adding b to [a, b, c] gives [b, a, c]; adding a new file to a full list of eight
  // drops the oldest, last entry.
  files.prepend(path);
  while (files.size() > kMaxRecentFiles) files.removeLast();
  Store().setValue(kRecent, files);
}

void Settings::RemoveRecentFile(const QString& path) {
  QStringList files = RecentFiles();
  files.removeAll(path);
  Store().setValue(kRecent, files);
}

int Settings::FontPixels(int fallback) {
  bool ok = false;
  // A missing or non-numeric value leaves ok false, so the caller's fallback is used; a kept 0 is
  // returned as 0.
  const int pixels = Store().value(kFont).toInt(&ok);
  return ok ? pixels : fallback;
}

void Settings::SetFontPixels(int pixels) { Store().setValue(kFont, pixels); }

bool Settings::FullInstructionSet() { return Store().value(kFullSet, false).toBool(); }

void Settings::SetFullInstructionSet(bool on) { Store().setValue(kFullSet, on); }

bool Settings::LabelLines() { return Store().value(kLabelLines, false).toBool(); }
void Settings::SetLabelLines(bool on) { Store().setValue(kLabelLines, on); }

QByteArray Settings::MainWindowGeometry() { return Store().value(kGeometry).toByteArray(); }

void Settings::SetMainWindowGeometry(const QByteArray& geometry) {
  Store().setValue(kGeometry, geometry);
}

}  // namespace x86dasm
