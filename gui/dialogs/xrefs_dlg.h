// The cross-references of a file offset: each referring line's offset and its listing line. It
// opens with the first row selected; Enter or a double-click goes there, Escape closes the list.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/listing/listing_painter.h"

class QTreeWidget;

namespace x86dasm {

class XrefsDialog : public QDialog {
  Q_OBJECT

 public:
  struct Row {
    uint32_t offset;
    std::string line;  // as the printer prints it, without its line feed
  };
  XrefsDialog(QWidget* parent, uint32_t target, std::vector<Row> rows, const ListingFont& font);

  QTreeWidget* List() const { return list_; }

 signals:
  void goTo(uint32_t offset);

 private:
  QTreeWidget* list_;
};

}  // namespace x86dasm
