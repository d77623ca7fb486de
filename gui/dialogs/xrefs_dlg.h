// The cross-references of a file offset: each referring line's offset and its listing line. The
// list is a view into the cross-reference index: a row's line is read from the file image when
// the list shows it, so that a million rows cost neither the time nor the memory of their texts.
// It opens with the first row selected; Enter or a double-click goes there, Escape closes the list.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gui/style/listing_style.h"
#include "listing/xrefs.h"

class QTableView;

namespace x86dasm {

// The rows of the list: the offset and the line of each source of one target.
class XrefsModel : public QAbstractTableModel {
 public:
  // A line's printed text (as the printer prints it, without its line feed).
  using LineText = std::function<std::string(uint32_t offset)>;
  // The printed text itself, a byte a character, in column 1 (the shown text expands its tabs);
  // the line's offset in column 0.
  static constexpr int kPrintedRole = Qt::UserRole;

  XrefsModel(QObject* parent, std::shared_ptr<const XrefIndex> index, uint32_t target,
             LineText lineText);

  uint32_t Offset(int row) const { return sources_[size_t(row)]; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  std::shared_ptr<const XrefIndex> index_;  // keeps sources_ valid
  XrefIndex::Sources sources_;
  int rows_ = 0;
  LineText lineText_;
};

class XrefsDialog : public QDialog {
  Q_OBJECT

 public:
  // The list of the sources of target in index; lineText gives each row's line.
  XrefsDialog(QWidget* parent, uint32_t target, std::shared_ptr<const XrefIndex> index,
              XrefsModel::LineText lineText, const ListingFont& font);

  QTableView* List() const { return list_; }
  const XrefsModel* Model() const { return model_; }

 signals:
  void goTo(uint32_t offset);

 private:
  XrefsModel* model_;
  QTableView* list_;
};

}  // namespace x86dasm
