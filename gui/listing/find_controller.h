// Find: bytes, text or listing text from the top line, the find box, and the last search again.
#pragma once

#include <QObject>
#include <QPointer>
#include <optional>

#include "listing/history.h"
#include "listing/search.h"

namespace x86dasm {

class FindDialog;
class ListingModel;
class ListingScreen;
class SelectionController;

class FindController : public QObject {
  Q_OBJECT

 public:
  FindController(ListingModel& model, SelectionController& selection, ListingScreen& screen);
  ~FindController() override;

  // Runs a search from the top line and remembers it for FindAgain; a hit becomes the top line
  // and is selected.
  void Find(const FindRequest& request, bool forward);
  void FindAgain(bool forward);  // the last search again; without one, the find box
  void ShowFindDialog();
  const FindRequest& LastFind() const { return lastFind_; }
  FindDialog* Dialog() const;  // the find box when it is open

 private:
  ListingModel& model_;
  SelectionController& selection_;
  ListingScreen& screen_;
  QPointer<FindDialog> dialog_;
  FindRequest lastFind_;
  bool hasLastFind_ = false;
  // The place of the last find hit: a search from there starts after its line, one from anywhere
  // else at the top line itself.
  std::optional<Place> hit_;
};

}  // namespace x86dasm
