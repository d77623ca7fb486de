#include "gui/dialogs/xrefs_dlg.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/text.h"

namespace x86dasm {

XrefsDialog::XrefsDialog(QWidget* parent, uint32_t target, std::vector<Row> rows,
                         const ListingFont& font)
    : QDialog(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Cross-references to %1").arg(platform::Hex8(target)));
  list_ = new QTreeWidget(this);
  list_->setColumnCount(2);
  list_->setHeaderLabels({QStringLiteral("Offset"), QStringLiteral("Line")});
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setFont(font.font);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const Row& row : rows) {
    QString line;
    platform::AppendExpanded(line, row.line, 0);
    auto* item = new QTreeWidgetItem(list_, {platform::Hex8(row.offset), line});
    item->setData(0, Qt::UserRole, row.offset);
  }
  list_->resizeColumnToContents(0);
  list_->header()->setStretchLastSection(true);
  connect(list_, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* item) { emit goTo(item->data(0, Qt::UserRole).toUInt()); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  resize(QSize(font.charWidth * 100, font.lineHeight * 16));
  if (QTreeWidgetItem* first = list_->topLevelItem(0)) {
    list_->setCurrentItem(first);
    first->setSelected(true);
  }
  list_->setFocus(Qt::OtherFocusReason);
}

}  // namespace x86dasm
