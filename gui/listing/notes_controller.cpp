/*
 * Loads and edits the names and comments kept for the listed file. OpenNotes runs on fileLoaded:
 * it hashes the file image into a key, on a worker thread with a progress dialog for large images,
 * and gives the model a FileNotes for that key, loaded from the note database. Edit asks for the
 * name or comment of one line and hands the text to the model.
 */
#include "gui/listing/notes_controller.h"

#include <QString>

#include "gui/listing/listing_model.h"
#include "gui/listing/listing_screen.h"
#include "gui/listing/long_work.h"
#include "gui/listing/selection_controller.h"
#include "notes/content_hash.h"
#include "notes/file_notes.h"
#include "notes/note_store.h"
#include "platform/text_input.h"

namespace x86dasm {

NotesController::NotesController(ListingModel& model, ListingScreen& screen,
                                 SelectionController& selection)
    : model_(model), screen_(screen), selection_(selection) {}

std::string& NotesController::DatabasePath() {
  // An empty path selects NoteStore::DefaultPath when the notes are opened.
  static std::string path;
  return path;
}

void NotesController::OpenNotes() {
  std::optional<FileKey> key;
  {
    // The lock is scoped to the hashing, so it is released before the notes are loaded.
    ImageLock lock(model_.Image());
    if (!lock) return;
    const ImageView image = lock.View();
    // Images below kHashOnWorkerBytes are hashed on the GUI thread, with no dialog.
    if (image.size < kHashOnWorkerBytes) {
      key = HashContent(image.data, image.size);
    } else {
      // Whether the hash finished is read from key below, not from RunLongWork's result.
      RunLongWork(screen_.Owner(), QStringLiteral("Reading names and comments..."),
                  [&](const WorkControl& w) {
                    key = HashContent(image.data, image.size, w);
                    return key.has_value();
                  });
    }
  }
  // Without a key, no notes are given to the model.
  if (!key) {
    model_.Say(QStringLiteral("Names and comments not read"));
    return;
  }
  auto notes = std::make_unique<FileNotes>(
      *key, DatabasePath().empty() ? NoteStore::DefaultPath() : DatabasePath());
  const NoteStatus status = notes->Load();
  model_.SetNotes(std::move(notes));
  // The notes are handed to the model even when loading reported a message, which is then shown.
  if (!status.message.empty()) {
    model_.Tell(status.message, "Names and comments", true);
  }
}

uint32_t NotesController::EditedLine() const {
  // The edited line is the selection's first line, or the top line when nothing is selected.
  return selection_.HasSelection() ? selection_.Begin() : uint32_t(model_.State().view.top);
}

void NotesController::Edit(NoteKind kind) {
  const FileNotes* notes = model_.Notes();
  // Nothing is edited without notes or with an empty file.
  if (!notes || model_.State().view.fileSize <= 0) return;
  const uint32_t line = EditedLine();
  const bool name = kind == NoteKind::Name;
  platform::TextRequest request;
  request.owner = screen_.Owner();
  request.title = name ? "Name" : "Comment";
  request.label = std::string(name ? "Name of the line at " : "Comment of the line at ") +
                  OffsetHex(line) + ":";
  request.text = std::string(notes->Index().Get(kind, line));
  std::string text = request.text;
  // When the text dialog is cancelled, the note is left unchanged.
  if (!platform::GetText(request, text)) return;
  model_.EditNote(kind, line, text);
}

}  // namespace x86dasm
