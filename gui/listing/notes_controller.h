// The user's names and comments in the window: reads the loaded file's notes from the database
// (the file's content hash on the worker for a big file), and asks for a line's name or comment.
// The model keeps the notes and makes the edits; this controller owns the dialogs.
#pragma once

#include <QObject>
#include <cstdint>

#include "listing/note_index.h"

namespace x86dasm {

class ListingModel;
class ListingScreen;
class SelectionController;

// Files from this size on are hashed on the worker, with progress and Cancel.
inline constexpr uint64_t kHashOnWorkerBytes = uint64_t(16) << 20;

class NotesController : public QObject {
 public:
  NotesController(ListingModel& model, ListingScreen& screen, SelectionController& selection);

  // Reads the notes of the file just loaded from the database (the default one, or the one
  // DatabasePath() names).
  void OpenNotes();
  // Asks for the name or comment of the selected line (the top line without a selection) and
  // sets it.
  void EditName() { Edit(NoteKind::Name); }
  void EditComment() { Edit(NoteKind::Comment); }
  // The line an edit is for.
  uint32_t EditedLine() const;

  // The database of the notes; empty for the user's (tests name another).
  static std::string& DatabasePath();

 private:
  void Edit(NoteKind kind);

  ListingModel& model_;
  ListingScreen& screen_;
  SelectionController& selection_;
};

}  // namespace x86dasm
