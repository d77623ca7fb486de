#include "gui/dialogs/name_list_model.h"

#include <QComboBox>
#include <QListView>
#include <QProxyStyle>
#include <climits>
#include <new>

#include "gui/dialogs/dialog_support.h"

namespace x86dasm {

void NameListModel::Reset(uint32_t count, RowText text) {
  beginResetModel();
  rows_ = count > uint32_t(INT_MAX) ? INT_MAX : int(count);
  text_ = std::move(text);
  endResetModel();
}

int NameListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

QVariant NameListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_ || !text_) return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  // Called while painting: a name that cannot be made shows empty rather than ending the program.
  try {
    return text_(index.row(), -1);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

QModelIndexList NameListModel::match(const QModelIndex& start, int role, const QVariant& value,
                                     int hits, Qt::MatchFlags flags) const {
  const Qt::MatchFlags type = flags & Qt::MatchTypeMask;
  if (!text_ || role != Qt::DisplayRole || type != Qt::MatchStartsWith ||
      start.model() != this) {
    return QAbstractListModel::match(start, role, value, hits, flags);
  }
  const QString key = value.toString();
  const Qt::CaseSensitivity cs =
      flags & Qt::MatchCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  QModelIndexList found;
  // From start to the last row, then (with MatchWrap) from the first row up to start.
  const int from = start.row();
  const int span = flags & Qt::MatchWrap ? rows_ : rows_ - from;
  for (int i = 0; i < span && (hits < 0 || found.size() < hits); ++i) {
    const int row = (from + i) % rows_;
    try {
      if (text_(row, int(key.size())).startsWith(key, cs)) found.append(index(row));
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  return found;
}

QString ListNameQText(ImageView image, const ListName& name, int maxChars) {
  std::string_view bytes = ListNameBytes(image, name);
  std::string text;
  if (name.kind != ListName::Kind::Text) {
    text = ListNameText(image, name);
    bytes = text;
  }
  if (maxChars >= 0 && bytes.size() > size_t(maxChars)) bytes = bytes.substr(0, size_t(maxChars));
  return FileText(bytes);
}

namespace {

// Lists of more rows than this drop down below the box.
constexpr int kPopUpRows = 1000;

// A long list drops down below the box with at most its visible items, as a drop-down list does,
// rather than as the style's pop-up over the box: a pop-up is sized to every row's text, which
// for a million rows of long names takes seconds. Shorter lists keep the style's pop-up.
class LongListBelowBoxStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    if (hint == QStyle::SH_ComboBox_Popup && combo && combo->count() > kPopUpRows) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

void UseNameList(QComboBox* combo, NameListModel* model) {
  auto* style = new LongListBelowBoxStyle;
  style->setParent(combo);
  combo->setStyle(style);
  auto* view = new QListView(combo);
  view->setUniformItemSizes(true);
  view->setTextElideMode(Qt::ElideRight);
  combo->setView(view);
  combo->setModel(model);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(1);
}

}  // namespace x86dasm
