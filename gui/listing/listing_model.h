// The listing's document: the file image and the view's state (the top offset, the view, the
// instruction set, the offsets mode, string search, what was loaded, the return stacks, the
// history of jumps), with a signal for every change. It knows no widget: its messages for the user
// go out as a signal, which the shell shows. The main window and the listing widget share it: the
// widget shows it, scrolls it and routes input to it, the main window mirrors it into its actions.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "listing/file_image.h"
#include "listing/history.h"
#include "listing/lines.h"
#include "listing/references.h"
#include "listing/scroll.h"
#include "notes/file_notes.h"

namespace x86dasm {

// A message for the user: a failed load, a goto outside the file, an empty return stack.
struct ListingMessage {
  std::string text;
  std::string title;
  bool warning = false;  // shown with the warning icon
};

// The listing's state besides its windows.
struct ListingState {
  std::string fileName;
  FileImage fileMemory;
  // top offset, file size, hex dump mode, decoding mode, instruction set
  ViewState view;
  bool autoStringSearch = false;
  bool programOffsetsShown = false;
  bool programOffsetsAvailable = false;
  bool isPe = false;
  bool pe32Plus = false;  // a PE image of x86-64 code
  bool dotNet = false;
  ImageKind kind = ImageKind::Other;
  // An ELF file: what it is (the title's note), whether its view decodes the full set whatever
  // is kept for other files (i386 code), and C++ names shown as stored rather than demangled.
  std::string elfDescription;
  bool elfFullSet = false;
  bool elf64Code = false;  // x86-64 code: the status bar says when another view shows it
  bool namesAsStored = false;
  // A PE image's exported names on label lines (an ELF file's symbols always are).
  bool labelLines = false;
  // The set chosen before an i386 ELF file switched to the full set, to go back to at the next
  // load; none when the user chose a set since.
  std::optional<InstructionSet> setBeforeElf;
  ReturnStack callReturns;
  ReturnStack jumpReturns;
};

class ListingModel : public QObject {
  Q_OBJECT

 public:
  explicit ListingModel(std::string fileName, QObject* parent = nullptr);

  const ListingState& State() const { return s_; }
  FileImage& Image() { return s_.fileMemory; }
  ListingView View() const;
  int DecodingMode() const { return s_.view.mode; }
  // The instruction set chosen for the 16-bit and 32-bit views; the set decoded is DecodedSet().
  InstructionSet ChosenSet() const { return s_.view.isa; }
  InstructionSet DecodedSet() const { return x86dasm::DecodedSet(s_.view.mode, s_.view.isa); }
  bool ProgramOffsetsShown() const { return s_.programOffsetsShown; }
  bool ProgramOffsetsAvailable() const { return s_.programOffsetsAvailable; }
  bool AutoStringSearch() const { return s_.autoStringSearch; }
  bool IsPe() const { return s_.isPe; }
  bool IsElf() const { return s_.kind == ImageKind::Elf; }
  bool CanGotoEntryPoint() const;
  int CallReturnDepth() const { return s_.callReturns.Depth(); }
  int JumpReturnDepth() const { return s_.jumpReturns.Depth(); }
  const std::string& FileName() const { return s_.fileName; }
  // What kind of code the loaded image holds (x86-64, CIL), or nullptr: the title's note.
  const char* CodeNote() const { return codeNote_; }
  // The status bar's note: the image's code is not what the view decodes (CIL; 64-bit code in
  // the 16-bit or 32-bit view), or nullptr.
  const char* ViewNote() const;
  bool CanGoBack() const { return history_.CanGoBack(); }
  bool CanGoForward() const { return history_.CanGoForward(); }

  // The line settings and the reference context of the view shown, over the locked image.
  ListingSettings Settings(ImageView image) const;
  ReferenceContext References(ImageView image) const;
  Place Here() const { return Place{uint32_t(s_.view.top), View()}; }

  // Loads the file named by the state; 0, or the failure's number after its message.
  int Load();
  // The load at start-up; false when it failed, after its message and quitRequested(1).
  bool LoadFirst();
  // Loads another file (the one chosen by "&Open...", a recent or a dropped one); a failed load
  // emits quitRequested(2).
  void OpenNamedFile(const std::string& path);
  void SetView(ListingView view);
  void ToggleHexView();  // Tab: the hex dump, or back to the assembler view it came from
  // The instruction set of the 16-bit and 32-bit views; the lines are decoded again from the
  // same top line.
  void SetInstructionSet(InstructionSet isa);
  void ShowFileOffsets();
  void ShowProgramOffsets();
  void SetAutoStringSearch(bool on);
  // C++ names of an ELF file's symbols as stored (not demangled).
  void SetNamesAsStored(bool on);
  // Label lines with the names of a PE image's exported functions (and of DOS programs' files).
  void SetLabelLines(bool on);
  bool LabelLines() const { return s_.labelLines; }
  void GotoEntryPoint();
  void CallReturn();
  void JumpReturn();
  // A followed call or jump: the line to come back to.
  void PushReturn(bool call, uint32_t lineOffset);

  // Positioning. GotoOffset is a jump: it is recorded in the history. Offsets outside the file
  // change nothing (GotoOffset says "Invalid goto address:").
  void GotoOffset(int32_t offset);
  void MoveTo(const Place& place);   // not recorded
  void ShowOffset(int32_t offset);  // the top line there, not recorded (scrolling)
  void Back();
  void Forward();

  // The user's names and comments of the loaded file; null before they are read (or when reading
  // them was cancelled). SetNotes takes those read for the loaded file.
  FileNotes* Notes() const { return notes_.get(); }
  void SetNotes(std::unique_ptr<FileNotes> notes);
  // Sets (an empty text removes) the name or comment at offset as one edit, undoes or redoes the
  // last edit. A refused edit says why and changes nothing; one the database could not take stays
  // in memory after a warning. True when the notes changed.
  bool EditNote(NoteKind kind, uint32_t offset, std::string_view text);
  bool UndoNote();
  bool RedoNote();

  // A message for the user, shown by the shell.
  void Tell(std::string_view text, std::string_view title, bool warning = false);
  // A passing word for the status bar.
  void Say(const QString& text) { emit statusMessage(text); }

 signals:
  void topChanged();             // the top offset moved (by a jump or by scrolling)
  // The lines read differently where they stand (offsets, string search, the set, a new file).
  void contentChanged();
  void viewChanged();            // the view or the decoding mode
  void instructionSetChanged();  // the set chosen for the 16-bit and 32-bit views
  void offsetsModeChanged();     // file or program offsets shown
  void autoStringSearchChanged();
  void loadStarting();           // before a load: what belongs to the old file goes
  void fileLoaded();             // a load succeeded: file name, size and kind
  void imageKindChanged();       // PE image, program offsets available
  void returnsChanged();         // depth of a return stack
  void historyChanged();
  // The lines fall elsewhere or read differently: a selection of whole lines goes.
  void linesChanging();
  void statusMessage(const QString& text);
  void message(const ListingMessage& message);  // for the user, shown by the shell
  void quitRequested(int exitCode);
  void notesChanged();  // the user's names or comments, or what can be undone or redone

 private:
  void SetPe(bool on);
  void SetProgramOffsetsAvailable(bool on);
  void ChangeInstructionSet(InstructionSet isa);
  void Return(ReturnStack& stack, const char* emptyTitle);
  // Shows a notes operation's message; true when it succeeded.
  bool Noted(const NoteStatus& status, const char* title);
  bool StepNotes(bool undo);

  ListingState s_;
  const char* codeNote_ = nullptr;
  History history_;
  std::unique_ptr<FileNotes> notes_;
};

}  // namespace x86dasm
