#include "gui/dialogs/name_list_model.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QListView>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <climits>
#include <new>

#include "gui/dialogs/dialog_support.h"
#include "platform/dialog_units.h"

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

QString NameListModel::Text(int row, int maxChars) const {
  if (row < 0 || row >= rows_ || !text_) return {};
  // Called while painting: a name that cannot be made shows empty rather than ending the program.
  try {
    return text_(row, maxChars);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

QVariant NameListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_ || !text_) return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole) return {};
  return Text(index.row(), -1);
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
  return BytesQText(bytes, maxChars);
}

QString BytesQText(std::string_view bytes, int maxChars) {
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

// A row's tool tip only when the list cuts its text.
class CutTextToolTip : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() != QEvent::ToolTip) return false;
    const QString text = index.data(Qt::ToolTipRole).toString();
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    QStyle* style = view->style();
    const int room = style->subElementRect(QStyle::SE_ItemViewItemText, &item, view).width();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    if (item.fontMetrics.horizontalAdvance(text) + 2 * margin <= room) {
      QToolTip::hideText();
      return true;
    }
    QToolTip::showText(event->globalPos(), text, view);
    return true;
  }
};

// The closed box's tool tip: the current name when the box cuts it.
class CutTextBoxToolTip : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* combo = qobject_cast<QComboBox*>(object);
    if (!combo || event->type() != QEvent::ToolTip) return false;
    const QString text = combo->currentText();
    if (combo->fontMetrics().horizontalAdvance(text) <= platform::ComboTextRoom(*combo))
      QToolTip::hideText();
    else
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, combo);
    return true;
  }
};

}  // namespace

int WidestItem(const QComboBox& combo, int maxRows, int maxChars) {
  const QFontMetrics fm = combo.fontMetrics();
  const auto* names = dynamic_cast<const NameListModel*>(combo.model());
  const int rows = std::min(combo.count(), maxRows);
  int widest = 0;
  for (int row = 0; row < rows; ++row) {
    const QString text = names ? names->Text(row, maxChars) : combo.itemText(row).left(maxChars);
    widest = std::max(widest, fm.horizontalAdvance(text));
  }
  return widest;
}

void UseNameList(QComboBox* combo, NameListModel* model) {
  auto* style = new LongListBelowBoxStyle;
  style->setParent(combo);
  combo->setStyle(style);
  auto* view = new QListView(combo);
  view->setUniformItemSizes(true);
  view->setTextElideMode(Qt::ElideRight);
  view->setItemDelegate(new CutTextToolTip(view));
  combo->setView(view);
  combo->installEventFilter(new CutTextBoxToolTip(combo));
  combo->setModel(model);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(1);
}

}  // namespace x86dasm
