/*
 * Runs searches over the listing and moves it to what they find. The find dialog raises requests,
 * and Find prepares each one. It runs the request as cancellable long work from the top line, then
 * makes the hit the top line and selects it. The request is kept for FindAgain and for reopening
 * the dialog, and the place of the last hit decides whether the next search includes the top line.
 * A load clears that place, since it belongs to the old file.
 */
#include "gui/listing/find_controller.h"

#include "gui/dialogs/find_dlg.h"
#include "gui/listing/listing_model.h"
#include "gui/listing/listing_screen.h"
#include "gui/listing/long_work.h"
#include "gui/listing/selection_controller.h"
#include "platform/message_box.h"
#include "platform/text.h"

namespace x86dasm {

namespace {
constexpr char kFindTitle[] = "Find";
}  // namespace

FindController::FindController(ListingModel& model, SelectionController& selection,
                               ListingScreen& screen)
    : QObject(screen.Owner()), model_(model), selection_(selection), screen_(screen) {
  // A new file starts with no hit, so its first search includes its top line even when that place
  // equals the old file's last hit.
  connect(&model, &ListingModel::loadStarting, this, [this] { hit_.reset(); });
}

// dialog_ is a QPointer, so data() is null once the dialog is gone, and deleting null does
// nothing.
FindController::~FindController() { delete dialog_.data(); }

FindDialog* FindController::Dialog() const {
  // A hidden dialog counts as closed, so messages then go over the screen's owner rather than over
  // it.
  return dialog_ && dialog_->isVisible() ? dialog_.data() : nullptr;
}

void FindController::ShowFindDialog() {
  // An open dialog is reused and refilled with the last request instead of opening a second one.
  if (FindDialog* open = Dialog()) {
    open->Reopen(lastFind_);
    return;
  }
  auto* dialog = new FindDialog(screen_.Owner(), lastFind_);
  connect(dialog, &FindDialog::findRequested, this,
          [this](const FindRequest& request, bool forward) {
            RunGuarded(screen_.Owner(), [&] { Find(request, forward); });
          });
  dialog->show();
  dialog->activateWindow();
  dialog_ = dialog;
}

void FindController::Find(const FindRequest& request, bool forward) {
  // The request is kept before it is prepared, so a rejected one is still what FindAgain repeats
  // and the dialog reopens with.
  lastFind_ = request;
  hasLastFind_ = true;
  const PreparedFind find = PrepareFind(request);
  if (!find.ok) {
    // The error is shown over the find dialog while it is open, otherwise over the screen's owner.
    platform::MessageBox(Dialog() ? static_cast<QWidget*>(Dialog()) : screen_.Owner(), find.error,
                         kFindTitle);
    return;
  }
  const ViewState& view = model_.State().view;
  // An empty file has nothing to search, so neither the lock nor the long work is needed.
  if (view.fileSize <= 0) {
    model_.Say(QStringLiteral("Not found"));
    return;
  }
  ImageLock lock(model_.Image());
  if (!lock) return;
  const ListingSettings settings = model_.Settings(lock.View());
  const bool hex = view.hexMode;
  const uint32_t top = uint32_t(view.top);
  // Like an editor's search from the cursor: the top line itself is searched, unless the last
  // hit put it there.
  const bool withTop = !(hit_ && *hit_ == model_.Here());
  SearchHit hit;
  const bool done =
      RunLongWork(screen_.Owner(), QStringLiteral("Searching..."), [&](const WorkControl& w) {
        hit = RunFind(find, settings, hex, top, forward, withTop, w);
        // Returning false on cancel makes RunLongWork report the work as not done.
        return !hit.cancelled;
      });
  if (!done) {
    model_.Say(QStringLiteral("Search cancelled"));
    return;
  }
  if (!hit.found) {
    model_.Say(QStringLiteral("Not found: %1").arg(platform::FromLocal(request.text)));
    return;
  }
  model_.GotoOffset(int32_t(hit.offset));
  selection_.SelectLine(hit.offset, false);
  // Recorded after the jump, so hit_ equals Here() until the user moves the top line or changes
  // the view.
  hit_ = model_.Here();
}

void FindController::FindAgain(bool forward) {
  if (!hasLastFind_) {
    ShowFindDialog();
    return;
  }
  Find(lastFind_, forward);
}

}  // namespace x86dasm
