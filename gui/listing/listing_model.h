// The listing's document: the file image and the view's state (the view, the instruction set, the
// offsets mode, string search, what was loaded, the return stacks, the history of jumps), with a
// signal for every change. The main window and the listing widget share it: the widget shows it
// and routes input to it, the main window mirrors it into its actions. Scrolling moves it through
// the scroll bar port of the widget that shows it.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "listing/file_image.h"
#include "listing/history.h"
#include "listing/lines.h"
#include "listing/references.h"
#include "listing/scroll.h"

class QWidget;

namespace x86dasm {

// The open-file dialog of the start and of "&Open...".
inline constexpr char kOpenFileTitle[] = "Open file to disassemble...";
inline constexpr char kOpenFileFilterName[] = "All files(*.*)";
inline constexpr char kOpenFileFilterPattern[] = "*.*";

// The listing's state besides its windows.
struct ListingState {
  std::string fileName;
  FileImage fileMemory;
  // top offset, file size, heights, hex dump mode, decoding mode, instruction set, tracking
  ScrollView view;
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

  // The widget that shows the model: the parent of its messages and the port through which
  // scrolling moves its scroll bar and repaints it.
  void Attach(QWidget* messageParent, ScrollBarPort* port);

  const ListingState& State() const { return s_; }
  ScrollView& ScrollState() { return s_.view; }  // the widget's heights and the scroll arithmetic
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
  int32_t LinesPerPage() const { return s_.view.LinesPerPage(); }

  // The line settings and the reference context of the view shown, over the locked image.
  ListingSettings Settings(ImageView image) const;
  ReferenceContext References(ImageView image) const;
  Place Here() const { return Place{uint32_t(s_.view.top), View()}; }

  // Loads the file named by the state; 0, or the failure's number after its message.
  int Load();
  // The load at start-up; false when it failed, after its message and quitRequested(1).
  bool LoadFirst();
  void OpenFile();  // asks for a file and loads it; a failed load emits quitRequested(2)
  void OpenNamedFile(const std::string& path);  // loads it as OpenFile loads the chosen one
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
  void GotoEntryPoint();
  void CallReturn();
  void JumpReturn();
  // A followed call or jump: the line to come back to.
  void PushReturn(bool call, uint32_t lineOffset);

  // Scrolling and positioning. GotoOffset is a jump: it is recorded in the history.
  void GotoOffset(int32_t offset);
  void MoveTo(const Place& place);   // not recorded
  void ShowOffset(int32_t offset);  // the top line there, not recorded
  void Back();
  void Forward();
  void Scroll(ScrollAction action, uint16_t thumb);
  void Key(ListingKey key);
  void Wheel(const WheelTurn& turn);
  // The program-wide wheel accumulator of the listing.
  static int16_t& WheelAccumulator();

  // A passing word for the status bar.
  void Say(const QString& text) { emit statusMessage(text); }

 signals:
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
  void quitRequested(int exitCode);

 private:
  void SetPe(bool on);
  void SetProgramOffsetsAvailable(bool on);
  void ChangeInstructionSet(InstructionSet isa);
  void SetViewScrollBar();
  void Return(ReturnStack& stack, const char* emptyTitle);

  ListingState s_;
  const char* codeNote_ = nullptr;
  History history_;
  QWidget* messageParent_ = nullptr;
  ScrollBarPort* port_ = nullptr;
};

}  // namespace x86dasm
