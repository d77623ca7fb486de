// What the modeless dialogs share: layout in dialog units, read-only check boxes and text from the
// file.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QString>
#include <string_view>
#include <vector>

#include "platform/dialog_units.h"

class QComboBox;
class QLabel;

namespace x86dasm {

// Object name of the control with a template id, by which tests find it.
QString ControlName(int id);

// Text from the file: one character per byte (ANSI code page), control bytes as '.'.
QString FileText(std::string_view text);

// The dialogs' font (the application font at 8 points) and its dialog base units.
QFont DialogFont();

// A check box that shows a state set by the program; clicks and keys do not change it.
class ReadOnlyCheckBox : public QCheckBox {
 public:
  ReadOnlyCheckBox(const QString& text, QWidget* parent);

 protected:
  void nextCheckState() override {}
};

// A modeless dialog laid out in dialog units; closing it (close box, Escape, done()) deletes it.
// The template's size is its minimum: the dialog grows wider for its caption and its names.
class ModelessDialog : public QDialog {
 public:
  // Opens the dialog: runs SetupWindow() and shows it with the focus on FirstFocus(). When the
  // set-up asks for the dialog to close, it is not shown, it deletes itself later and false is
  // returned.
  bool Create();

  // Reads the file and fills the controls; false when the dialog must close itself.
  virtual bool SetupWindow() = 0;

 protected:
  // caption and rectangle (x, y relative to the parent's client area, width, height) of the
  // template in dialog units.
  ModelessDialog(QWidget* parent, const char* caption, int x, int y,
                 int width, int height);

  QRect Du(int x, int y, int width, int height) const {
    return platform::DialogRect(units_, x, y, width, height);
  }
  QLabel* AddLabel(const char* text, int x, int y, int width, int height, int id = 0,
                   bool rightAligned = false);
  // A drop-down list; height is that of the box with its list, the closed box keeps its own.
  QComboBox* AddCombo(int id, int x, int y, int width, int height);
  ReadOnlyCheckBox* AddCheckBox(int id, const char* text, int x, int y, int width, int height);

  // Widens the dialog (never narrower than before, so never below its template) so that its
  // caption shows whole under a window manager and each box of FitToItems its widest name (of the
  // first 1000, up to kMaxListTextChars); the controls of StretchWithDialog widen with it, those
  // of KeepAtRight keep their distance to its right edge. Create() runs it after SetupWindow().
  void FitWidth();
  void FitToItems(QComboBox* combo) { fitted_.push_back(combo); }
  void StretchWithDialog(QWidget* control) { stretched_.push_back(control); }
  void KeepAtRight(QWidget* control) { atRight_.push_back(control); }

  virtual QWidget* FirstFocus() = 0;

 private:
  platform::DialogBaseUnits units_;
  std::vector<QComboBox*> fitted_;
  std::vector<QWidget*> stretched_;
  std::vector<QWidget*> atRight_;
};

}  // namespace x86dasm
