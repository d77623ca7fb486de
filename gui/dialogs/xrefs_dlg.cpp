/*
 * Shows the sources of one target as a two-column table of offset and listing line. XrefsModel
 * takes the target's source list from the shared index once, at construction, and makes a row's
 * offset text or line only when the view asks for it, through the lineText callback. XrefsDialog
 * builds the table view around the model, fixes the row height before attaching the model, and
 * turns an activated row into a goTo signal carrying that row's offset. The dialog deletes itself
 * when closed.
 */
#include "gui/dialogs/xrefs_dlg.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>
#include <climits>
#include <new>

#include "platform/text.h"

namespace x86dasm {

// The order of the members matters: index_ is declared first and set first, sources_ is read
// through it, and rows_ is taken from sources_. A list longer than INT_MAX is cut to INT_MAX rows,
// since Qt counts rows in int.
XrefsModel::XrefsModel(QObject* parent, std::shared_ptr<const XrefIndex> index, uint32_t target,
                       LineText lineText)
    : QAbstractTableModel(parent),
      index_(std::move(index)),
      sources_(index_->SourcesIn(target)),
      rows_(sources_.size() > size_t(INT_MAX) ? INT_MAX : int(sources_.size())),
      lineText_(std::move(lineText)) {}

int XrefsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int XrefsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant XrefsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_) return {};
  const uint32_t offset = Offset(index.row());
  // Called while painting: a line that cannot be made shows empty rather than ending the program.
  try {
    // Column 0 holds the offset: its Hex8 text for display and the plain number under
    // kPrintedRole.
    if (index.column() == 0) {
      if (role == Qt::DisplayRole) return platform::Hex8(offset);
      if (role == kPrintedRole) return offset;
      return {};
    }
    if (role != Qt::DisplayRole && role != kPrintedRole) return {};
    // Both remaining roles need the line, so it is made once. kPrintedRole gives its bytes one
    // Latin-1 character each, and the display text has its tabs expanded from column 0.
    const std::string line = lineText_(offset);
    if (role == kPrintedRole) return QString::fromLatin1(line.data(), qsizetype(line.size()));
    QString shown;
    platform::AppendExpanded(shown, line, 0);
    return shown;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

QVariant XrefsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == 0 ? QStringLiteral("Offset") : QStringLiteral("Line");
}

XrefsDialog::XrefsDialog(QWidget* parent, uint32_t target, std::shared_ptr<const XrefIndex> index,
                         XrefsModel::LineText lineText, const ListingFont& font)
    : QDialog(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Cross-references to %1").arg(platform::Hex8(target)));
  model_ = new XrefsModel(this, std::move(index), target, std::move(lineText));
  list_ = new QTableView(this);
  list_->setFont(font.font);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setTabKeyNavigation(false);
  list_->setShowGrid(false);
  list_->setWordWrap(false);
  // Rows of one height, known without reading them; set before the rows come, which then take it
  // without a pass over them all.
  QHeaderView* rows = list_->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(font.lineHeight + 2);
  QHeaderView* columns = list_->horizontalHeader();
  columns->setHighlightSections(false);
  columns->setStretchLastSection(true);
  list_->setModel(model_);
  // This is done after setModel, so that there are rows to measure.
  list_->resizeColumnToContents(0);
  // activated comes from Enter or a double-click on a row. The dialog is the connection's context,
  // so the lambda's use of this ends with it.
  connect(list_, &QTableView::activated, this,
          [this](const QModelIndex& i) { emit goTo(model_->Offset(i.row())); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  // The window is about 100 characters wide and 16 lines high in the listing font.
  resize(QSize(font.charWidth * 100, font.lineHeight * 16));
  // An empty list opens with nothing selected.
  if (model_->rowCount() > 0) list_->selectRow(0);
  list_->setFocus(Qt::OtherFocusReason);
}

}  // namespace x86dasm
