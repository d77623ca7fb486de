/*
 * Builds the find box: a form with the search kind, the pattern and the two text options, above a
 * row of buttons. Find next and Find previous emit findRequested with the fields read back by
 * Request(). Fill() loads a previous request into the fields, both when the box is built and in
 * Reopen().
 */
#include "gui/dialogs/find_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/text.h"

namespace x86dasm {

FindDialog::FindDialog(QWidget* parent, const FindRequest& last) : QDialog(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromLatin1(kFindCaption));
  kind_ = new QComboBox(this);
  // The items are in FindKind's order: Fill() and Request() convert between the enum and the
  // list's index.
  kind_->addItems({QStringLiteral("Hexadecimal bytes"), QStringLiteral("Text"),
                   QStringLiteral("Listing text")});
  pattern_ = new QLineEdit(this);
  pattern_->setMinimumWidth(pattern_->fontMetrics().averageCharWidth() * 36);
  pattern_->setPlaceholderText(QStringLiteral("E8 ?? ?? ?? ??"));
  utf16_ = new QCheckBox(QStringLiteral("&UTF-16LE"), this);
  matchCase_ = new QCheckBox(QStringLiteral("&Match case"), this);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("&Look for:"), kind_);
  form->addRow(QStringLiteral("&Pattern:"), pattern_);
  auto* options = new QHBoxLayout;
  options->addWidget(utf16_);
  options->addWidget(matchCase_);
  options->addStretch();
  form->addRow(QString(), options);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* next = buttons->addButton(QStringLiteral("Find &next"), QDialogButtonBox::ActionRole);
  QPushButton* previous =
      buttons->addButton(QStringLiteral("Find p&revious"), QDialogButtonBox::ActionRole);
  buttons->addButton(QDialogButtonBox::Close);
  next->setDefault(true);
  connect(next, &QPushButton::clicked, this, [this] { emit findRequested(Request(), true); });
  connect(previous, &QPushButton::clicked, this, [this] { emit findRequested(Request(), false); });
  // The Close button has the reject role, so it and Escape both close the box through reject().
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(kind_, &QComboBox::currentIndexChanged, this, &FindDialog::KindChanged);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  Fill(last);
}

void FindDialog::Fill(const FindRequest& last) {
  kind_->setCurrentIndex(int(last.kind));
  pattern_->setText(platform::FromLocal(last.text));
  utf16_->setChecked(last.utf16le);
  matchCase_->setChecked(last.matchCase);
  // Called directly because setCurrentIndex() emits no signal when the kind is unchanged, which
  // would leave the options' enabled state stale.
  KindChanged();
  // The old pattern is selected, so typing replaces it.
  pattern_->selectAll();
  pattern_->setFocus(Qt::OtherFocusReason);
}

void FindDialog::Reopen(const FindRequest& last) {
  Fill(last);
  show();
  raise();
  activateWindow();
}

void FindDialog::KindChanged() {
  const bool text = kind_->currentIndex() == int(FindKind::Text);
  // UTF-16LE and match case apply only to text. For hexadecimal bytes and listing text they are
  // disabled but keep their check marks, which Request() still reports.
  utf16_->setEnabled(text);
  matchCase_->setEnabled(text);
}

FindRequest FindDialog::Request() const {
  FindRequest r;
  r.kind = FindKind(kind_->currentIndex());
  r.text = pattern_->text().toStdString();  // as typed: UTF-8
  r.utf16le = utf16_->isChecked();
  r.matchCase = matchCase_->isChecked();
  return r;
}

}  // namespace x86dasm
