// The rows of the imports and exports dialogs' lists, read from the file image when they are shown.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <functional>

#include "pe/image_view.h"
#include "pe/list_name.h"

class QComboBox;

namespace x86dasm {

// A list whose rows keep no text: each row's text is asked for when a view shows it, so that a
// list of a million names costs neither the time nor the memory of their texts up front.
class NameListModel : public QAbstractListModel {
 public:
  // A row's text; with maxChars >= 0 at most its first maxChars characters.
  using RowText = std::function<QString(int row, int maxChars)>;

  explicit NameListModel(QObject* parent) : QAbstractListModel(parent) {}

  // Replaces the rows: count rows (at most INT_MAX), each row's text from text.
  void Reset(uint32_t count, RowText text);

  // A row's text, at most maxChars characters of it with maxChars >= 0; empty when it cannot be
  // made.
  QString Text(int row, int maxChars) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // The type-ahead search (starts-with on the shown text) reads only as many characters of each
  // row as the search text has; other searches are the model's usual ones.
  QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                        Qt::MatchFlags flags) const override;

 private:
  int rows_ = 0;
  RowText text_;
};

// A list name as the dialogs show it: the file's bytes one character each (FileText), or the
// ordinal or address-error text; with maxChars >= 0 at most that many characters.
QString ListNameQText(ImageView image, const ListName& name, int maxChars = -1);
// A text of the file's bytes (a name copied from it), at most maxChars bytes of it (-1: all).
QString BytesQText(std::string_view bytes, int maxChars = -1);

// Puts model behind combo, with a list view of uniform rows, a box whose width does not depend on
// the rows' texts and, for a long list, a list that drops down below the box rather than a pop-up
// sized to every row's text, so that nothing reads every row of a long list. A name that the box
// or the list cannot show whole shows whole in a tool tip.
void UseNameList(QComboBox* combo, NameListModel* model);

// The widest text of the combo box's first rows (at most maxRows of them, maxChars characters of
// each), in pixels of its font: what the box needs to show its names whole.
int WidestItem(const QComboBox& combo, int maxRows, int maxChars);

}  // namespace x86dasm
