// Cross-references: the index of the references of the loaded image's code, made once for the
// view, instruction set and string search shown, and the list of the lines that refer to the
// selected line (or the top line).
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>

#include "decoder/decoder.h"
#include "listing/xrefs.h"

namespace x86dasm {

class ListingModel;
class ListingScreen;
class SelectionController;
class XrefsDialog;

class XrefsController : public QObject {
  Q_OBJECT

 public:
  XrefsController(ListingModel& model, SelectionController& selection, ListingScreen& screen);
  ~XrefsController() override;

  void ShowCrossReferences();
  XrefsDialog* Dialog() const;  // the list when it is open
  void CloseDialog();

 private:
  void Open(uint32_t target);

  ListingModel& model_;
  SelectionController& selection_;
  ListingScreen& screen_;
  QPointer<XrefsDialog> dialog_;
  // Shared with the list that shows a part of it.
  std::shared_ptr<const XrefIndex> index_;
  int mode_ = 0;
  InstructionSet set_ = InstructionSet::Classic;
  bool strings_ = false;
};

}  // namespace x86dasm
