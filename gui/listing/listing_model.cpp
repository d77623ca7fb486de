/*
 * Holds the listing's state and changes it only through its methods. Each method emits signals for
 * what changed, and a value set to what it already is emits nothing. Load first drops everything
 * of the previous file (image, top, kind flags, notes, history, return stacks), then loads and
 * sets the kind, the instruction set and the default view. Changes that move lines emit
 * linesChanging before the state changes and contentChanged or viewChanged after it, so listeners
 * can clear a selection while the old lines still apply. Only GotoOffset is recorded in the
 * history; MoveTo and ShowOffset are not.
 */
#include "gui/listing/listing_model.h"

#include "decoder/hex.h"
#include "listing/entry_point.h"
#include "pe/dialog_texts.h"
#include "pe/goto.h"
#include "pe/labels.h"

namespace x86dasm {

namespace {

constexpr char kHowDidYouGetHere[] = "How did you get here ?)";
constexpr char kReturnPfuiTitle[] = "TDWin::CmReturn() says \"PFUI!\"";
constexpr char kJmpReturnPfuiTitle[] = "TDWin::CmJmpReturn() says \"PFUI!\"";

// Any mode other than 16 or 64 maps to the 32-bit view; ModeOf is its inverse for 16, 32 and 64.
ListingView AsmView(int mode) {
  return mode == 16 ? ListingView::Asm16 : mode == 64 ? ListingView::Asm64 : ListingView::Asm32;
}
int ModeOf(ListingView view) {
  return view == ListingView::Asm16 ? 16 : view == ListingView::Asm64 ? 64 : 32;
}

}  // namespace

ListingModel::ListingModel(std::string fileName, QObject* parent) : QObject(parent) {
  s_.fileName = std::move(fileName);
}

void ListingModel::Tell(std::string_view text, std::string_view title, bool warning) {
  emit message(ListingMessage{std::string(text), std::string(title), warning});
}

void ListingModel::SetNotes(std::unique_ptr<FileNotes> notes) {
  notes_ = std::move(notes);
  emit notesChanged();
}

bool ListingModel::Noted(const NoteStatus& status, const char* title) {
  // A non-empty message is shown as a warning even when the operation succeeded.
  if (!status.message.empty()) Tell(status.message, title, true);
  return status.ok;
}

bool ListingModel::EditNote(NoteKind kind, uint32_t offset, std::string_view text) {
  if (!notes_) return false;
  // Setting the text already stored is not an edit: no undo step, no signal, and false is
  // returned.
  if (notes_->Index().Get(kind, offset) == text) return false;
  const bool changed = Noted(notes_->Set(kind, offset, text),
                             kind == NoteKind::Name ? "Name" : "Comment");
  if (changed) emit notesChanged();
  return changed;
}

bool ListingModel::UndoNote() { return StepNotes(true); }
bool ListingModel::RedoNote() { return StepNotes(false); }

bool ListingModel::StepNotes(bool undo) {
  // With nothing to undo or redo, the result is false and no message is shown.
  if (!notes_ || !(undo ? notes_->CanUndo() : notes_->CanRedo())) return false;
  const bool done = Noted(undo ? notes_->Undo() : notes_->Redo(), undo ? "Undo" : "Redo");
  // A step refused for another program's edit may still have taken that edit in.
  emit notesChanged();
  return done;
}

ListingView ListingModel::View() const {
  return s_.view.hexMode ? ListingView::Hex : AsmView(s_.view.mode);
}

const char* ListingModel::ViewNote() const {
  if (s_.dotNet) return kDotNetNote;
  // The .NET note comes first in any view; the 64-bit notes appear only for 64-bit code shown in
  // the 16-bit or 32-bit assembler view.
  if (!(s_.pe32Plus || s_.elf64Code) || s_.view.hexMode) return nullptr;
  if (s_.view.mode == 32) return k64BitShownAs32Note;
  if (s_.view.mode == 16) return k64BitShownAs16Note;
  return nullptr;
}

bool ListingModel::CanGotoEntryPoint() const {
  return EntryPointEnabled(s_.isPe, s_.programOffsetsAvailable) || s_.fileMemory.Elf() != nullptr;
}

ListingSettings ListingModel::Settings(ImageView image) const {
  ListingSettings settings =
      MakeListingSettings(image, s_.view.mode,
                          ImageLabels(s_.fileMemory, s_.view.mode, s_.namesAsStored),
                          s_.autoStringSearch, s_.programOffsetsShown, s_.programOffsetsAvailable,
                          s_.view.isa);
  // Line names are added only when the image has data.
  if (image.data) settings.names = ImageLineNames(s_.fileMemory, s_.namesAsStored, s_.labelLines);
  if (notes_) settings.notes = &notes_->Index();
  return settings;
}

ReferenceContext ListingModel::References(ImageView image) const {
  return MakeReferenceContext(image, s_.view.mode, s_.isPe, s_.programOffsetsAvailable,
                              s_.fileMemory.Elf() ? &s_.fileMemory.Elf()->File() : nullptr);
}

void ListingModel::SetPe(bool on) {
  // Emits only on a real change; Load relies on this when it clears and then sets the flag.
  if (on == s_.isPe) return;
  s_.isPe = on;
  emit imageKindChanged();
}

void ListingModel::SetProgramOffsetsAvailable(bool on) {
  if (on == s_.programOffsetsAvailable) return;
  s_.programOffsetsAvailable = on;
  emit imageKindChanged();
}

int ListingModel::Load() {
  // The old image is freed with size and top at zero before topChanged, so its listeners see an
  // empty file, not a freed one.
  if (s_.fileMemory.Allocated()) {
    s_.fileMemory.Free();
    s_.view.fileSize = 0;
    s_.view.top = 0;
    SetPe(false);
    SetProgramOffsetsAvailable(false);
    emit topChanged();
  }
  // Emitted after the old image is gone and before notes and history go, so listeners drop their
  // own per-file state.
  emit loadStarting();
  if (notes_) {
    notes_.reset();
    emit notesChanged();
  }
  history_.Clear();
  emit historyChanged();
  // The return stacks hold places of the file they were made in.
  if (s_.callReturns.Depth() > 0 || s_.jumpReturns.Depth() > 0) {
    s_.callReturns = ReturnStack();
    s_.jumpReturns = ReturnStack();
    emit returnsChanged();
  }

  const LoadResult r = x86dasm::LoadFile(s_.fileMemory, s_.fileName.c_str());
  if (!r.Ok()) {
    // On failure the kind flags and code note are cleared and the error number is returned after
    // its message.
    const MessageText m = LoadErrorText(r.error);
    Tell(m.message, m.title, true);
    codeNote_ = nullptr;
    s_.pe32Plus = s_.dotNet = s_.elfFullSet = s_.elf64Code = false;
    s_.kind = ImageKind::Other;
    return int(r.error);
  }
  s_.view.fileSize = int32_t(r.size);
  s_.kind = r.kind;
  s_.elfDescription = r.elfDescription;
  s_.elf64Code = r.IsElf() && r.elfMode == 64;
  // For ELF the note points into elfDescription's buffer, which stays valid until the next load
  // replaces that string.
  codeNote_ = r.IsElf() ? s_.elfDescription.c_str() : r.CodeNote();
  s_.pe32Plus = r.pe32Plus;
  s_.dotNet = r.dotNet;
  emit contentChanged();
  if (r.kind == ImageKind::PeImage) SetPe(true);
  if (r.programOffsetsAvailable) SetProgramOffsetsAvailable(true);
  const DefaultDecoding d = DefaultDecodingOf(r);
  s_.elfFullSet = d.fullSet;
  // An i386 ELF file decodes the full set; the next file the set chosen before it.
  if (d.fullSet) {
    if (!s_.setBeforeElf) s_.setBeforeElf = s_.view.isa;
    ChangeInstructionSet(InstructionSet::Full);
  } else if (s_.setBeforeElf) {
    ChangeInstructionSet(*s_.setBeforeElf);
    s_.setBeforeElf.reset();
  }
  switch (d.view) {
    case DefaultView::Keep: break;
    case DefaultView::Hex: SetView(ListingView::Hex); break;
    case DefaultView::Asm16: SetView(ListingView::Asm16); break;
    case DefaultView::Asm32: SetView(ListingView::Asm32); break;
    case DefaultView::Asm64: SetView(ListingView::Asm64); break;
  }
  // CanGotoEntryPoint also holds for an ELF file through its Elf() data, which neither setter
  // reports, so the signal is sent here.
  if (r.IsElf()) emit imageKindChanged();
  emit fileLoaded();
  return 0;
}

bool ListingModel::LoadFirst() {
  if (Load() == 0) return true;
  // A failed start-up load requests exit code 1; a failed later open requests 2.
  emit quitRequested(1);
  return false;
}

void ListingModel::OpenNamedFile(const std::string& path) {
  s_.fileName = path;
  if (Load() != 0) emit quitRequested(2);
}

void ListingModel::SetView(ListingView view) {
  if (view == View()) return;
  emit linesChanging();
  if (view == ListingView::Hex) {
    s_.view.hexMode = true;
  } else {
    s_.view.hexMode = false;
    // The hex view leaves the mode as it is, so ToggleHexView returns to the assembler view it
    // came from.
    s_.view.mode = ModeOf(view);
  }
  emit viewChanged();
}

void ListingModel::ToggleHexView() {
  if (!s_.view.hexMode) SetView(ListingView::Hex);
  else SetView(AsmView(s_.view.mode));
}

void ListingModel::SetInstructionSet(InstructionSet isa) {
  s_.setBeforeElf.reset();
  ChangeInstructionSet(isa);
}

void ListingModel::ChangeInstructionSet(InstructionSet isa) {
  if (isa == s_.view.isa) return;
  const InstructionSet decoded = DecodedSet();
  // Lines change only in an assembler view whose decoded set actually differs. In the hex view, or
  // when DecodedSet gives the same set for the current mode, only instructionSetChanged is
  // emitted.
  const bool shown = !s_.view.hexMode && x86dasm::DecodedSet(s_.view.mode, isa) != decoded;
  // Lines fall elsewhere: the top line stays, the selection of whole lines goes.
  if (shown) emit linesChanging();
  s_.view.isa = isa;
  if (shown) emit contentChanged();
  emit instructionSetChanged();
}

void ListingModel::ShowFileOffsets() {
  if (!s_.programOffsetsShown) return;
  emit linesChanging();
  s_.programOffsetsShown = false;
  emit contentChanged();
  emit offsetsModeChanged();
}

void ListingModel::ShowProgramOffsets() {
  // Program offsets can be shown only when the image provides them.
  if (s_.programOffsetsShown || !s_.programOffsetsAvailable) return;
  emit linesChanging();
  s_.programOffsetsShown = true;
  emit contentChanged();
  emit offsetsModeChanged();
}

void ListingModel::SetAutoStringSearch(bool on) {
  if (on == s_.autoStringSearch) return;
  s_.autoStringSearch = on;
  emit contentChanged();
  emit autoStringSearchChanged();
}

void ListingModel::SetNamesAsStored(bool on) {
  if (on == s_.namesAsStored) return;
  s_.namesAsStored = on;
  emit contentChanged();
}

void ListingModel::SetLabelLines(bool on) {
  if (on == s_.labelLines) return;
  // Lines of PE and DOS files gain or lose their label lines.
  const bool shown = !IsElf() && s_.fileMemory.Allocated();
  if (shown) emit linesChanging();
  s_.labelLines = on;
  if (shown) emit contentChanged();
}

void ListingModel::GotoEntryPoint() {
  if (!CanGotoEntryPoint()) return;
  ImageLock lock(s_.fileMemory);
  if (!lock) {
    Tell(kEpLockErrorMessage, kEpLockErrorTitle);
    return;
  }
  // An ELF file's entry point comes from its parsed file; other images are searched in the locked
  // view.
  const EntryPoint ep = s_.fileMemory.Elf()
                            ? FindElfEntryPoint(s_.fileMemory.Elf()->File())
                            : FindEntryPoint(lock.View(), s_.isPe, s_.programOffsetsAvailable);
  // Any other status changes nothing and shows nothing.
  if (ep.status == EntryPoint::Status::Message) Tell(ep.message, ep.title);
  else if (ep.status == EntryPoint::Status::Found) GotoOffset(int32_t(ep.offset));
}

void ListingModel::CallReturn() { Return(s_.callReturns, kReturnPfuiTitle); }
void ListingModel::JumpReturn() { Return(s_.jumpReturns, kJmpReturnPfuiTitle); }

// Goes back to the newest line of a return stack.
void ListingModel::Return(ReturnStack& stack, const char* emptyTitle) {
  uint32_t offset = 0;
  // An empty stack shows a message and leaves the top line and the stack's signal alone.
  if (!stack.Pop(offset)) {
    Tell(kHowDidYouGetHere, emptyTitle);
    return;
  }
  // The return goes through GotoOffset, so it is recorded in the history like any other jump.
  GotoOffset(int32_t(offset));
  emit returnsChanged();
}

void ListingModel::PushReturn(bool call, uint32_t lineOffset) {
  (call ? s_.callReturns : s_.jumpReturns).Push(lineOffset);
  emit returnsChanged();
}

// Positioning ------------------------------------------------------------------------------

void ListingModel::GotoOffset(int32_t offset) {
  // The current place is taken before top moves, so the history records where the jump came from
  // and where it went.
  const Place here = Here();
  if (offset >= 0 && offset < s_.view.fileSize) {
    s_.view.top = offset;
    emit topChanged();
    history_.Jump(here, Here());
    emit historyChanged();
    return;
  }
  // A negative offset is formatted as its uint32 value, so -1 is reported as the value 0xFFFFFFFF.
  Tell(FormatHex8(uint32_t(offset)).View(), kInvalidGotoTitle);
}

void ListingModel::MoveTo(const Place& place) {
  // The view is set first; an offset outside the file then leaves the new view at the old top
  // line.
  SetView(place.view);
  ShowOffset(int32_t(place.offset));
}

void ListingModel::ShowOffset(int32_t offset) {
  // An offset outside the file is ignored without a message.
  if (offset < 0 || offset >= s_.view.fileSize) return;
  s_.view.top = offset;
  emit topChanged();
}

void ListingModel::Back() {
  Place to;
  // The current place is passed in so the history can keep it as the place Forward returns to.
  if (!history_.Back(Here(), to)) return;
  MoveTo(to);
  emit historyChanged();
}

void ListingModel::Forward() {
  Place to;
  if (!history_.Forward(Here(), to)) return;
  MoveTo(to);
  emit historyChanged();
}

}  // namespace x86dasm
