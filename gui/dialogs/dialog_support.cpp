/*
 * Lays out the modeless dialogs from template coordinates in dialog units, which Du() converts
 * with base units taken from the dialog's own font. The Add helpers create the controls and name
 * them by template id. Create() runs the subclass's SetupWindow(), then FitWidth(), then shows the
 * dialog.
 */
#include "gui/dialogs/dialog_support.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>

#include "gui/dialogs/name_list_model.h"
#include "platform/text.h"

namespace x86dasm {

// Template id 401 gives the object name "c401".
QString ControlName(int id) { return QStringLiteral("c%1").arg(id); }

QString FileText(std::string_view text) {
  QString s;
  s.reserve(qsizetype(text.size()));
  // The cast keeps bytes of 0x80 and above from reaching AnsiChar as negative values.
  for (char c : text) s.append(platform::AnsiChar(static_cast<unsigned char>(c)));
  return s;
}

QFont DialogFont() {
  QFont font = QApplication::font();
  font.setPointSize(8);
  return font;
}

ReadOnlyCheckBox::ReadOnlyCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
  setFocusPolicy(Qt::NoFocus);
}

ModelessDialog::ModelessDialog(QWidget* parent, const char* caption,
                               int x, int y, int width, int height)
    : QDialog(parent) {
  setModal(false);
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(DialogFont());
  // Taken after setFont() so that Du() measures with the dialog's own font; every later Du() call
  // depends on it.
  units_ = platform::BaseUnitsOf(font());
  setWindowTitle(QString::fromLatin1(caption));
  const QRect r = Du(x, y, width, height);
  setFixedSize(r.size());
  // Without a parent the dialog keeps the position the window system gives it.
  if (parent) move(parent->mapToGlobal(r.topLeft()));
}

bool ModelessDialog::Create() {
  if (!SetupWindow()) {
    // The dialog has not been shown yet, so it is deleted later instead of being closed.
    deleteLater();
    return false;
  }
  // Runs only after SetupWindow() has filled the lists, since their names set the width.
  FitWidth();
  show();
  activateWindow();
  if (QWidget* w = FirstFocus()) w->setFocus(Qt::OtherFocusReason);
  return true;
}

void ModelessDialog::FitWidth() {
  // Lists of more names are measured by their first ones, so that opening one reads no more.
  constexpr int kMeasuredRows = 1000;
  int need = platform::CaptionWidth(windowTitle());
  for (QComboBox* combo : fitted_) {
    const int limit = platform::kMaxListTextChars * combo->fontMetrics().averageCharWidth();
    const int widest = WidestItem(*combo, kMeasuredRows, 2 * platform::kMaxListTextChars);
    const int text = std::min(widest, limit);
    // Example: a 200-pixel dialog whose 150-pixel box needs 190 pixels for its text needs 200 +
    // 190 - 150 = 240 pixels, so grow is 40.
    need = std::max(need, width() + platform::ComboWidthFor(*combo, text) - combo->width());
  }
  const int grow = need - width();
  // A dialog that is already wide enough is left as it is, so it never shrinks.
  if (grow <= 0) return;
  for (QWidget* w : stretched_) w->resize(w->width() + grow, w->height());
  for (QWidget* w : atRight_) w->move(w->x() + grow, w->y());
  setFixedSize(width() + grow, height());
}

QLabel* ModelessDialog::AddLabel(const char* text, int x, int y, int width, int height, int id,
                                 bool rightAligned) {
  auto* label = new QLabel(this);
  label->setTextFormat(Qt::PlainText);
  label->setText(QString::fromLatin1(text));
  label->setAlignment((rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
  label->setGeometry(platform::FitToText(*label, Du(x, y, width, height), rightAligned));
  // Id 0 leaves the label without an object name.
  if (id) label->setObjectName(ControlName(id));
  return label;
}

QComboBox* ModelessDialog::AddCombo(int id, int x, int y, int width, int height) {
  auto* combo = new QComboBox(this);
  combo->setObjectName(ControlName(id));
  combo->setEditable(false);
  combo->setInsertPolicy(QComboBox::NoInsert);
  const QRect r = Du(x, y, width, height);
  const int boxHeight = combo->sizeHint().height();
  combo->setGeometry(r.x(), r.y(), r.width(), boxHeight);
  const int itemHeight = std::max(1, combo->fontMetrics().height());
  // Example: a 120-pixel template height with a 22-pixel box and 14-pixel lines shows (120 - 22) /
  // 14 = 7 items; the list shows at least one.
  combo->setMaxVisibleItems(std::max(1, (r.height() - boxHeight) / itemHeight));
  return combo;
}

ReadOnlyCheckBox* ModelessDialog::AddCheckBox(int id, const char* text, int x, int y, int width,
                                              int height) {
  auto* box = new ReadOnlyCheckBox(QString::fromLatin1(text), this);
  box->setObjectName(ControlName(id));
  box->setGeometry(platform::FitToText(*box, Du(x, y, width, height)));
  return box;
}

}  // namespace x86dasm
