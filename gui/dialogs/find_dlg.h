// The find box: what to look for (hexadecimal bytes with ?? wildcards, text, or listing text),
// the text's options, and the searches forward and backward. Enter finds the next match, Escape
// closes the box.
#pragma once

#include <QDialog>

#include "listing/search.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace x86dasm {

inline constexpr char kFindCaption[] = "Find";

class FindDialog : public QDialog {
  Q_OBJECT

 public:
  FindDialog(QWidget* parent, const FindRequest& last);

  // Shows the box again with the last search, its pattern selected and focused.
  void Reopen(const FindRequest& last);
  FindRequest Request() const;
  QLineEdit* PatternField() const { return pattern_; }

 signals:
  void findRequested(const FindRequest& request, bool forward);

 private:
  void Fill(const FindRequest& last);
  void KindChanged();

  QComboBox* kind_;
  QLineEdit* pattern_;
  QCheckBox* utf16_;
  QCheckBox* matchCase_;
};

}  // namespace x86dasm
