/*
 * Builds the main window around a listing model and its listing widget: a menu bar, a control bar
 * of picture buttons and a status bar, with one QAction per command id. MakeAction registers each
 * action in actions_ under its id and stores the id as a property, so menus, buttons and the event
 * filter can turn what the mouse is on back into a hint through HintText. Connect sends each
 * action's trigger through RunGuarded to the model, selection, find, cross-reference, notes or
 * dialog objects. It also ties the model's signals to the Mirror methods, which keep check marks,
 * enabled states and the optional menu-bar items in step with the model. The constructor calls
 * every Mirror method once after Connect, so the first state shows before any signal arrives.
 */
#include "gui/shell/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QToolBar>
#include <QToolButton>
#include <type_traits>

#include "gui/dialogs/about_dlg.h"
#include "gui/listing/find_controller.h"
#include "gui/listing/listing_model.h"
#include "gui/listing/listing_window.h"
#include "gui/listing/xrefs_controller.h"
#include "gui/listing/long_work.h"
#include "gui/listing/notes_controller.h"
#include "gui/listing/selection_controller.h"
#include "gui/shell/commands.h"
#include "gui/shell/image_dialogs.h"
#include "gui/shell/settings.h"
#include "pe/location.h"
#include "gui/shell/status_bar.h"
#include "gui/style/listing_style.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/text.h"
#include "x86dasm_version.h"

namespace x86dasm {

namespace {

// The property that carries a command id, on actions and on control-bar buttons alike.
constexpr char kIdProperty[] = "x86dasmCommand";
constexpr char kOpenFileTitle[] = "Open file to disassemble...";
constexpr char kOpenFileFilterName[] = "All files(*.*)";
constexpr char kOpenFileFilterPattern[] = "*.*";
constexpr char kRecentFilesTitle[] = "Recent files";
// The leading newline puts the message on its own line below the path it is appended to.
constexpr char kRecentGoneMessage[] = "\nThis file no longer exists; it is taken off the list.";

// Gives 0 for null, for a pop-up's title action and for anything without the property; 0 then
// shows the empty hint.
int IdOf(const QAction* action) { return action ? action->property(kIdProperty).toInt() : 0; }

// Items after a separator of the menu bar stand at its right end.
class MenuBarStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    // Only this hint is changed; every other hint comes from the base style.
    if (hint == SH_DrawMenuBarSeparator) return 1;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

}  // namespace

// The model comes first, because the listing and the dialogs are built on it. The actions must
// exist before the label-lines check is set, and Connect must run before the Mirror calls show the
// state.
MainWindow::MainWindow(const std::string& fileName) {
  setWindowTitle(Title(fileName));
  setWindowIcon(QIcon(QStringLiteral(":/x86dasm.svg")));
  model_ = new ListingModel(fileName, this);
  listing_ = new ListingWindow(model_, this);
  dialogs_ = new ImageDialogs(*model_, listing_, this);
  // The instruction set and label lines chosen last time are restored from the settings.
  model_->SetInstructionSet(Settings::FullInstructionSet() ? InstructionSet::Full
                                                           : InstructionSet::Classic);
  model_->SetLabelLines(Settings::LabelLines());
  setCentralWidget(listing_);
  status_ = new StatusBar(this);
  setStatusBar(status_);
  setAcceptDrops(true);
  BuildMenuBar();
  BuildControlBar();
  Action(kCmLabelLines)->setChecked(model_->LabelLines());
  UpdateIcons();
  Connect();
  UpdateRecentFiles();
  MirrorView();
  MirrorOffsets();
  MirrorImage();
  MirrorReturns();
  MirrorSelection();
  MirrorHistory();
  MirrorNotes();
}

// The listing widget, the dialogs and their windows read the model's file image: they go before it.
MainWindow::~MainWindow() {
  // QObject deletes children in the order they were added, and model_ was added first, so without
  // these deletes the model would go before the listing and the dialogs.
  delete dialogs_;
  delete listing_;
}

// RunApplication shows the window only when this returns true.
bool MainWindow::Setup() { return listing_->SetupWindow(); }

QString MainWindow::Title(const std::string& fileName) {
  QString name = platform::FromLocal(fileName);
  // "[*]" in a window title is Qt's placeholder for the modified mark; doubled it stands for itself.
  name.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  return QStringLiteral("32/16-bit disassembler v%1.%2 ALPHA - [%3]")
      .arg(kVersionMajor)
      .arg(kVersionMinor)
      .arg(name);
}

// path is both the starting place and the result: the Open command passes the current file's name,
// and it opens a file only when this returns true.
bool MainWindow::AskForFile(std::string& path) {
  platform::OpenFileRequest request;
  request.title = kOpenFileTitle;
  request.filterName = kOpenFileFilterName;
  request.filterPattern = kOpenFileFilterPattern;
  request.initialPath = path;
  return platform::GetOpenFileName(request, path);
}

// The picture path is only recorded here; UpdateIcons turns it into the icon, and it stays off
// menu items so that it shows on the control bar only.
QAction* MainWindow::MakeAction(int id, const char* text, const char* picture) {
  auto* action = new QAction(QString::fromUtf8(text), this);
  action->setProperty(kIdProperty, id);
  if (picture) {
    pictures_[id] = QString::fromUtf8(picture);
    action->setIconVisibleInMenu(false);
  }
  // Choosing a command ends its hint, from the keyboard too.
  connect(action, &QAction::triggered, this, [this] { ShowHint(-1); });
  // Making a second action with the same id replaces the first in actions_.
  actions_[id] = action;
  return action;
}

// Gives null for an id never made, and most callers use the result without checking, so every id
// they pass must have been made in BuildMenuBar.
QAction* MainWindow::Action(int id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

void MainWindow::BuildMenuBar() {
  QMenuBar* bar = menuBar();
  // The style is parented to the bar, so it is freed together with it.
  auto* style = new MenuBarStyle;
  style->setParent(bar);
  bar->setStyle(style);

  auto hints = [this](QMenu* menu) {
    connect(menu, &QMenu::hovered, this, [this](QAction* a) { ShowHint(IdOf(a)); });
  };
  QMenu* file = fileMenu_ = bar->addMenu(QStringLiteral("&File"));
  file->addAction(MakeAction(kCmFileOpen, "&Open...", ":/buttons/101.svg"));
  file->addSeparator();
  // The recent files go between this separator and the one above it; UpdateRecentFiles inserts
  // them before this one.
  recentSeparator_ = file->addSeparator();
  file->addAction(MakeAction(kCmExit, "E&xit"));

  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  assembleMenu_ = view->addMenu(QStringLiteral("&Assemble"));
  // The Assemble title shows a check while any assembler view is on.
  assembleMenu_->menuAction()->setCheckable(true);
  // The group is exclusive, so the 32-bit, 16-bit, 64-bit and hex items keep exactly one check
  // between them.
  viewGroup_ = new QActionGroup(this);
  for (QAction* a : {MakeAction(kCm32Bit, "&32-bit", ":/buttons/111.svg"),
                     MakeAction(kCm16Bit, "&16-bit", ":/buttons/112.svg"),
                     MakeAction(kCm64Bit, "&64-bit", ":/buttons/241.svg")}) {
    a->setCheckable(true);
    viewGroup_->addAction(a);
    assembleMenu_->addAction(a);
  }
  QAction* hex = MakeAction(kCmHexDump, "&Hex dump", ":/buttons/113.svg");
  hex->setCheckable(true);
  viewGroup_->addAction(hex);
  view->addAction(hex);
  view->addSeparator();
  // A second exclusive group, for file offsets against program offsets.
  offsetsGroup_ = new QActionGroup(this);
  for (QAction* a : {MakeAction(kCmFileOffsets, "Show &file offsets", ":/buttons/115.svg"),
                     MakeAction(kCmProgramOffsets, "Show &programm offsets", ":/buttons/116.svg")}) {
    a->setCheckable(true);
    offsetsGroup_->addAction(a);
    view->addAction(a);
  }
  view->addSeparator();
  QAction* strings = MakeAction(kCmAutoStringSearch, "Auto &string search", ":/buttons/114.svg");
  strings->setCheckable(true);
  view->addAction(strings);
  view->addSeparator();
  QAction* fullSet = MakeAction(kCmFullIsa, "F&ull instruction set");
  fullSet->setCheckable(true);
  view->addAction(fullSet);
  QAction* namesAsStored = MakeAction(kCmNamesAsStored, "C++ &names as stored");
  namesAsStored->setCheckable(true);
  view->addAction(namesAsStored);
  QAction* labelLines = MakeAction(kCmLabelLines, "&Label lines in PE and DOS files");
  labelLines->setCheckable(true);
  view->addAction(labelLines);

  // Goto is a command item on the bar itself, not a pop-up.
  bar->addAction(MakeAction(kCmGoto, "&Goto"));

  // Pop-ups beside the first design's items; their mnemonics keep clear of its letters.
  struct Item {
    int id;
    const char* text;
    QKeySequence keys;
  };
  auto popup = [this, bar](const char* title, std::initializer_list<Item> items) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(title));
    for (const Item& item : items) {
      QAction* a = MakeAction(item.id, item.text);
      a->setShortcut(item.keys);
      menu->addAction(a);
    }
    return menu;
  };
  QMenu* edit = popup("E&dit", {{kCmUndo, "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
                                {kCmRedo, "Re&do", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}});
  QMenu* lines = popup("&Lines", {{kCmSelectAll, "&Select all", QKeySequence::SelectAll},
                                  {kCmClearSelection, "&Clear selection\tEsc", {}},
                                  {kCmCopyLines, "C&opy lines", QKeySequence::Copy},
                                  {kCmCopyBytes, "Copy &bytes", Qt::CTRL | Qt::SHIFT | Qt::Key_C},
                                  {kCmName, "&Name...", Qt::Key_N},
                                  {kCmComment, "Co&mment...", Qt::Key_Semicolon}});
  QMenu* search = popup("&Search", {{kCmFind, "Fi&nd...", QKeySequence::Find},
                                    {kCmFindNext, "Find ne&xt", Qt::Key_F3},
                                    {kCmFindPrevious, "Find previo&us", Qt::SHIFT | Qt::Key_F3}});
  QMenu* navigate = popup("&Navigate", {{kCmBack, "&Back", Qt::ALT | Qt::Key_Left},
                                        {kCmForward, "For&ward", Qt::ALT | Qt::Key_Right},
                                        {kCmCrossReferences, "&Cross-references", Qt::Key_X}});
  QMenu* zoom = bar->addMenu(QStringLiteral("&Zoom"));
  const std::pair<int, const char*> zooms[] = {
      {kCmZoomIn, "Zoom i&n"}, {kCmZoomOut, "Zoom &out"}, {kCmZoomNormal, "Nor&mal size"}};
  for (const auto& [id, text] : zooms) zoom->addAction(MakeAction(id, text));
  // Ctrl+= is added as a second zoom-in key beside the platform's standard one.
  Action(kCmZoomIn)->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  Action(kCmZoomOut)->setShortcuts(QKeySequence::ZoomOut);
  Action(kCmZoomNormal)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));

  // These actions are made but not placed anywhere; ShowInBar adds them to the bar when the image
  // or the return depths allow.
  MakeAction(kCmImageProps, kImagePropsItem);
  MakeAction(kCmExports, kExportsItem);
  MakeAction(kCmImports, kImportsItem);
  MakeAction(kCmReturn, kReturnItem);
  MakeAction(kCmJmpReturn, kJmpReturnItem);
  // Without text, the entry-point command appears only as a control-bar button.
  MakeAction(kCmGotoEP, "", ":/buttons/121.svg");
  // With MenuBarStyle, About stands after this separator at the right end, and ShowInBar inserts
  // the optional items before it.
  rightSeparator_ = bar->addSeparator();
  bar->addAction(MakeAction(kCmAbout, "&About"));

  // The Assemble submenu gets hover hints like the others.
  for (QMenu* menu : {file, view, assembleMenu_, edit, lines, search, navigate, zoom}) hints(menu);
  // Assemble is left out here: its hiding would clear the hint while the View menu is still open.
  for (QMenu* menu : {file, view, edit, lines, search, navigate, zoom}) {
    // Id 0 shows the empty hint while a pop-up is open, until an item is hovered.
    connect(menu, &QMenu::aboutToShow, this, [this] { ShowHint(0); });
    connect(menu, &QMenu::aboutToHide, this, [this] { ShowHint(-1); });
  }
  // Command items of the bar itself show their hints while hovered; a pop-up's title shows the
  // empty hint while its menu is open.
  connect(bar, &QMenuBar::hovered, this, [this](QAction* a) {
    // Pop-up titles are skipped, so the empty hint that aboutToShow set stays in place.
    if (!a->menu()) ShowHint(IdOf(a));
  });
  // The filter clears the hint when the mouse leaves the bar.
  bar->installEventFilter(this);
}

void MainWindow::BuildControlBar() {
  controlBar_ = new QToolBar(this);
  controlBar_->setObjectName(QStringLiteral("controlBar"));
  controlBar_->setContextMenuPolicy(Qt::PreventContextMenu);
  controlBar_->setIconSize(QSize(22, 22));
  controlBar_->setMovable(false);
  controlBar_->setFloatable(false);
  // Gaps of six window-border widths between the groups.
  const int border = std::max(1, controlBar_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) / 2);
  auto gap = [this, border] {
    auto* w = new QWidget(controlBar_);
    w->setFixedSize(6 * border, 6 * border);
    controlBar_->addWidget(w);
  };
  auto button = [this](int id) {
    controlBar_->addAction(Action(id));
    // widgetForAction is asked only after addAction, since the button exists only from then on.
    QWidget* b = controlBar_->widgetForAction(Action(id));
    // The button cannot take focus.
    b->setFocusPolicy(Qt::NoFocus);
    // The id goes on the button too, so that eventFilter can find its hint.
    b->setProperty(kIdProperty, id);
    b->installEventFilter(this);
  };
  button(kCmFileOpen);
  gap();
  button(kCm16Bit);
  button(kCm32Bit);
  button(kCm64Bit);
  button(kCmHexDump);
  gap();
  button(kCmFileOffsets);
  button(kCmProgramOffsets);
  gap();
  button(kCmAutoStringSearch);
  gap();
  button(kCmGotoEP);
  addToolBar(Qt::TopToolBarArea, controlBar_);
}

void MainWindow::Connect() {
  ListingModel* m = model_;
  ListingWindow* l = listing_;
  SelectionController* sel = l->Selection();
  FindController* find = l->Finder();
  XrefsController* xrefs = l->CrossReferences();
  // Every command gives up with "Not enough memory!" when an allocation fails in it.
  auto on = [this](int id, auto slot) {
    connect(Action(id), &QAction::triggered, listing_, [this, slot](bool checked) {
      RunGuarded(this, [&] {
        if constexpr (std::is_invocable_v<decltype(slot), bool>) slot(checked);
        else slot();
      });
    });
  };
  on(kCmFileOpen, [m] {
    // The dialog starts at the current file's path, and a file opens only when the dialog returns
    // true.
    std::string path = m->FileName();
    if (AskForFile(path)) m->OpenNamedFile(path);
  });
  on(kCmExit, [this] { close(); });
  on(kCm32Bit, [m] { m->SetView(ListingView::Asm32); });
  on(kCm16Bit, [m] { m->SetView(ListingView::Asm16); });
  on(kCm64Bit, [m] { m->SetView(ListingView::Asm64); });
  on(kCmFullIsa, [m] {
    // Greyed out in the 64-bit view, which always decodes the full set.
    if (m->View() == ListingView::Asm64) return;
    // Toggles between the two sets and saves the choice for the next run.
    const bool full = m->ChosenSet() != InstructionSet::Full;
    m->SetInstructionSet(full ? InstructionSet::Full : InstructionSet::Classic);
    Settings::SetFullInstructionSet(full);
  });
  on(kCmHexDump, [m] { m->SetView(ListingView::Hex); });
  on(kCmFileOffsets, [m] { m->ShowFileOffsets(); });
  on(kCmProgramOffsets, [m] { m->ShowProgramOffsets(); });
  // The new state comes from the action's own check, which Qt has already flipped when triggered
  // fires.
  on(kCmAutoStringSearch, [m](bool checked) { m->SetAutoStringSearch(checked); });
  on(kCmNamesAsStored, [m](bool checked) { m->SetNamesAsStored(checked); });
  on(kCmLabelLines, [m](bool checked) {
    m->SetLabelLines(checked);
    Settings::SetLabelLines(checked);
  });
  ImageDialogs* d = dialogs_;
  on(kCmGoto, [d] { d->ShowGoto(); });
  on(kCmGotoEP, [m] { m->GotoEntryPoint(); });
  on(kCmImageProps, [d] { d->ShowImageProperties(); });
  on(kCmExports, [d] { d->ShowExports(); });
  on(kCmImports, [d] { d->ShowImports(); });
  on(kCmReturn, [m] { m->CallReturn(); });
  on(kCmJmpReturn, [m] { m->JumpReturn(); });
  on(kCmAbout, [this] { About(); });
  on(kCmSelectAll, [sel] { sel->SelectAll(); });
  on(kCmClearSelection, [sel] { sel->Clear(); });
  on(kCmCopyLines, [sel] { sel->CopyLines(); });
  on(kCmCopyBytes, [sel] { sel->CopyBytes(); });
  on(kCmFind, [find] { find->ShowFindDialog(); });
  on(kCmFindNext, [find] { find->FindAgain(true); });
  on(kCmFindPrevious, [find] { find->FindAgain(false); });
  on(kCmBack, [m] { m->Back(); });
  on(kCmForward, [m] { m->Forward(); });
  on(kCmCrossReferences, [xrefs] { xrefs->ShowCrossReferences(); });
  NotesController* notes = l->Notes();
  on(kCmName, [notes] { notes->EditName(); });
  on(kCmComment, [notes] { notes->EditComment(); });
  on(kCmUndo, [m] { m->UndoNote(); });
  on(kCmRedo, [m] { m->RedoNote(); });
  // Steps of 2 pixels; Zoom clamps the result to the allowed range.
  on(kCmZoomIn, [this] { Zoom(listing_->Font().pixels + 2); });
  on(kCmZoomOut, [this] { Zoom(listing_->Font().pixels - 2); });
  on(kCmZoomNormal, [this] { Zoom(kDefaultFontPixels); });

  connect(m, &ListingModel::viewChanged, this, &MainWindow::MirrorView);
  // A change of instruction set also changes the Full instruction set check, so it uses the same
  // mirror.
  connect(m, &ListingModel::instructionSetChanged, this, &MainWindow::MirrorView);
  connect(m, &ListingModel::offsetsModeChanged, this, &MainWindow::MirrorOffsets);
  connect(m, &ListingModel::autoStringSearchChanged, this,
          [this] { Action(kCmAutoStringSearch)->setChecked(model_->AutoStringSearch()); });
  connect(m, &ListingModel::imageKindChanged, this, &MainWindow::MirrorImage);
  connect(m, &ListingModel::returnsChanged, this, &MainWindow::MirrorReturns);
  connect(m, &ListingModel::historyChanged, this, &MainWindow::MirrorHistory);
  connect(m, &ListingModel::notesChanged, this, &MainWindow::MirrorNotes);
  connect(m, &ListingModel::statusMessage, status_, &StatusBar::SetMessage);
  // The model's messages stand over the listing.
  connect(m, &ListingModel::message, this, [this](const ListingMessage& message) {
    platform::MessageBox(listing_, message.text, message.title,
                         message.warning ? platform::MessageIcon::Warning
                                         : platform::MessageIcon::None);
  });
  connect(l, &ListingWindow::selectionChanged, this, &MainWindow::MirrorSelection);
  connect(l, &ListingWindow::screenChanged, this, &MainWindow::ShowLocation);
  connect(l, &ListingWindow::fontChanged, this, [this] {
    // The zoom items are greyed out once the font reaches either limit.
    Action(kCmZoomIn)->setEnabled(listing_->Font().pixels < kMaxFontPixels);
    Action(kCmZoomOut)->setEnabled(listing_->Font().pixels > kMinFontPixels);
  });
  connect(m, &ListingModel::fileLoaded, this, [this] {
    // Each successful load updates the recent list, the title and the size text.
    Settings::AddRecentFile(platform::FromLocal(model_->FileName()));
    UpdateRecentFiles();
    QString title = Title(model_->FileName());
    // With no note the title is the file name alone.
    if (const char* note = model_->CodeNote())
      title += QStringLiteral(" (%1)").arg(QString::fromLatin1(note));
    setWindowTitle(title);
    status_->SetSizeText(QStringLiteral("%1 bytes").arg(model_->State().view.fileSize));
  });
  connect(m, &ListingModel::quitRequested, this, [](int code) {
    // Queued, so the exit happens only after the signal's handlers have returned.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code] { QCoreApplication::exit(code); },
        Qt::QueuedConnection);
  });
}

void MainWindow::MirrorView() {
  const ListingView v = model_->View();
  Action(kCm32Bit)->setChecked(v == ListingView::Asm32);
  Action(kCm16Bit)->setChecked(v == ListingView::Asm16);
  Action(kCm64Bit)->setChecked(v == ListingView::Asm64);
  Action(kCmHexDump)->setChecked(v == ListingView::Hex);
  assembleMenu_->menuAction()->setChecked(v != ListingView::Hex);
  // The 64-bit view always decodes the full set: checked and greyed out there.
  const bool sixtyFour = v == ListingView::Asm64;
  // Checked in the 64-bit view whatever the chosen set is; elsewhere it follows the chosen set.
  Action(kCmFullIsa)->setChecked(sixtyFour || model_->ChosenSet() == InstructionSet::Full);
  Action(kCmFullIsa)->setEnabled(!sixtyFour);
}

void MainWindow::MirrorOffsets() {
  const bool program = model_->ProgramOffsetsShown();
  Action(kCmFileOffsets)->setChecked(!program);
  Action(kCmProgramOffsets)->setChecked(program);
}

void MainWindow::MirrorImage() {
  // Program offsets and entry point are greyed out when the model has none for this file.
  Action(kCmProgramOffsets)->setEnabled(model_->ProgramOffsetsAvailable());
  Action(kCmGotoEP)->setEnabled(model_->CanGotoEntryPoint());
  const bool pe = model_->IsPe(), elf = model_->IsElf();
  // Imports and exports appear for PE or ELF files, and image properties for PE only, matching
  // what ImageDialogs accepts.
  for (int id : {kCmImageProps, kCmExports, kCmImports})
    ShowInBar(Action(id), pe || (elf && id != kCmImageProps));
}

void MainWindow::MirrorSelection() {
  const bool selected = listing_->Selection()->HasSelection();
  // Clearing and both copy commands need a selection.
  for (int id : {kCmClearSelection, kCmCopyLines, kCmCopyBytes}) Action(id)->setEnabled(selected);
  ShowLocation();
}

void MainWindow::MirrorNotes() {
  const FileNotes* notes = model_->Notes();
  Action(kCmName)->setEnabled(notes != nullptr);
  Action(kCmComment)->setEnabled(notes != nullptr);
  // notes may be null, and then every notes command is greyed out.
  Action(kCmUndo)->setEnabled(notes && notes->CanUndo());
  Action(kCmRedo)->setEnabled(notes && notes->CanRedo());
}

void MainWindow::MirrorHistory() {
  Action(kCmBack)->setEnabled(model_->CanGoBack());
  Action(kCmForward)->setEnabled(model_->CanGoForward());
}

void MainWindow::MirrorReturns() {
  // An item is shown while its return depth is above 0 and removed at 0.
  ShowInBar(Action(kCmReturn), model_->CallReturnDepth() > 0);
  ShowInBar(Action(kCmJmpReturn), model_->JumpReturnDepth() > 0);
}

// Items shown at times stand before the right-hand ones, in the order they appeared.
void MainWindow::ShowInBar(QAction* action, bool shown) {
  QMenuBar* bar = menuBar();
  // Checking first keeps an item from being inserted twice, or removed when it was never there.
  const bool there = bar->actions().contains(action);
  // Each item goes in just before rightSeparator_, so items shown later stand to the right of
  // earlier ones.
  if (shown && !there) bar->insertAction(rightSeparator_, action);
  if (!shown && there) bar->removeAction(action);
}

// Where the listing is: the top line's offset or the selection, and for a PE image its place in
// memory.
void MainWindow::ShowLocation() {
  ListingModel* m = model_;
  const SelectionController* selection = listing_->Selection();
  uint32_t at = uint32_t(m->State().view.top);
  QString text;
  if (selection->HasSelection()) {
    at = selection->Begin();
    const uint32_t end = selection->End();
    // End is exclusive: a selection from 0x100 to 0x110 shows 0x10F as its last byte and 16 bytes.
    // When end is not past at, at is shown twice with 0 bytes.
    text = QStringLiteral("Lines %1-%2 (%3 bytes)")
               .arg(platform::Hex8(at), platform::Hex8(end > at ? end - 1 : at))
               .arg(end > at ? end - at : 0);
  } else {
    text = QStringLiteral("Offset %1").arg(platform::Hex8(at));
  }
  if (m->IsPe() && m->State().view.fileSize > 0) {
    ImageLock lock(m->Image());
    // A section or the headers adds the RVA, the address and the place's name; Outside adds "not
    // loaded"; any other result adds nothing.
    const FileOffsetLocation where = LocateFileOffset(lock.View(), at);
    if (where.where == FileOffsetLocation::Where::Section ||
        where.where == FileOffsetLocation::Where::Headers) {
      const QString section = where.where == FileOffsetLocation::Where::Headers
                                  ? QStringLiteral("headers")
                                  : QString::fromLatin1(where.section.data(),
                                                        qsizetype(where.section.size()));
      text += QStringLiteral("   RVA %1   address %2   %3")
                  .arg(platform::Hex8(where.rva), platform::Hex64(where.address), section);
    } else if (where.where == FileOffsetLocation::Where::Outside) {
      text += QStringLiteral("   not loaded");
    }
  } else if (m->IsElf() && m->State().view.fileSize > 0) {
    ImageLock lock(m->Image());
    // The ELF branch adds text only when the file has an ELF index and the lock succeeded.
    if (const ElfIndex* elf = m->Image().Elf(); elf && lock) {
      const ElfLocation where = LocateElfOffset(elf->File(), at);
      text += where.mapped ? QStringLiteral("   address %1").arg(platform::Hex64(where.address))
                           : QStringLiteral("   not loaded");
      if (!where.section.empty())
        text += QStringLiteral("   ") + QString::fromLatin1(where.section.data(), qsizetype(where.section.size()));
    }
  }
  // The model's view note, when there is one, goes in front of everything else.
  if (const char* note = m->ViewNote()) text = QString::fromLatin1(note) + QStringLiteral("   ") + text;
  status_->SetLocationText(text);
}

void MainWindow::Zoom(int pixels) {
  // For example, with a maximum of 40, zooming in from 40 asks for 42, which clamps back to 40 and
  // returns at the next line.
  pixels = std::clamp(pixels, kMinFontPixels, kMaxFontPixels);
  // An unchanged size writes nothing to the settings.
  if (pixels == listing_->Font().pixels) return;
  listing_->SetFontPixels(pixels);
  Settings::SetFontPixels(pixels);
}

void MainWindow::UpdateRecentFiles() {
  for (QAction* a : recentActions_) {
    fileMenu_->removeAction(a);
    // deleteLater, because this can run from inside one of these actions' own handlers:
    // OpenRecentFile calls it directly for a file that no longer exists.
    a->deleteLater();
  }
  recentActions_.clear();
  const QStringList files = Settings::RecentFiles();
  for (int i = 0; i < files.size(); ++i) {
    QString name = files[i];
    // "a&b" becomes "a&&b", so that a '&' in a path shows as itself, while the "&1", "&2" prefix
    // is the mnemonic.
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    auto* a = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(name), fileMenu_);
    // The unescaped path is what gets opened.
    const QString path = files[i];
    connect(a, &QAction::triggered, this, [this, path] {
      ShowHint(-1);
      RunGuarded(this, [&] { OpenRecentFile(path); });
    });
    fileMenu_->insertAction(recentSeparator_, a);
    recentActions_.push_back(a);
  }
  // With no recent files, the separator that would set them off is hidden.
  recentSeparator_->setVisible(!files.isEmpty());
}

void MainWindow::OpenRecentFile(const QString& path) {
  // A file that has vanished is reported, dropped from the settings and the menu is rebuilt;
  // nothing is opened.
  if (!QFileInfo::exists(path)) {
    platform::MessageBox(this, platform::ToLocal(path) + kRecentGoneMessage, kRecentFilesTitle);
    Settings::RemoveRecentFile(path);
    UpdateRecentFiles();
    return;
  }
  model_->OpenNamedFile(platform::ToLocal(path));
}

namespace {
// A drop opens the first of its files; anything else is not taken.
bool TakesDrop(const QMimeData* data) {
  const QList<QUrl> urls = data->urls();
  // Only the first URL is checked; any further files are ignored.
  return !urls.isEmpty() && urls.front().isLocalFile();
}
}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (TakesDrop(event->mimeData())) event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (TakesDrop(event->mimeData())) event->acceptProposedAction();
  else event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event) {
  if (!TakesDrop(event->mimeData())) return;
  event->acceptProposedAction();
  const std::string path = platform::ToLocal(event->mimeData()->urls().front().toLocalFile());
  // Opened once the drop is over, as the Open command opens it.
  QMetaObject::invokeMethod(
      this, [this, path] { RunGuarded(this, [&] { model_->OpenNamedFile(path); }); },
      Qt::QueuedConnection);
}

// The pictures of the control bar: on a dark desktop each stands on a light tile, so that its
// dark strokes stay visible.
void MainWindow::UpdateIcons() {
  const bool dark = IsDark(palette().color(QPalette::Window));
  for (const auto& [id, path] : pictures_) {
    QIcon icon(path);
    if (dark) {
      const qreal ratio = devicePixelRatioF();
      // The tile has device pixels, for example 44 by 44 at ratio 2, so the picture stays sharp on
      // scaled screens.
      QPixmap tile(QSize(22, 22) * ratio);
      tile.setDevicePixelRatio(ratio);
      tile.fill(Qt::transparent);
      QPainter p(&tile);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0xE0, 0xE0, 0xE0));
      p.drawRoundedRect(QRectF(0, 0, 22, 22), 4, 4);
      icon.paint(&p, QRect(0, 0, 22, 22));
      p.end();
      QIcon tiled(tile);
      // The disabled state uses the untiled picture's disabled pixmap, so a greyed-out button
      // shows no light tile.
      tiled.addPixmap(icon.pixmap(QSize(22, 22), ratio, QIcon::Disabled), QIcon::Disabled);
      icon = tiled;
    }
    Action(id)->setIcon(icon);
  }
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // A palette change, such as the desktop switching between dark and light, rebuilds every
  // picture.
  if (event->type() == QEvent::PaletteChange) UpdateIcons();
}

void MainWindow::About() {
  // Modal: the call returns only when the dialog closes.
  AboutDialog dialog(listing_);
  dialog.exec();
}

std::vector<int> MainWindow::BarIds() const {
  std::vector<int> ids;
  for (QAction* a : menuBar()->actions())
    if (!a->isSeparator()) ids.push_back(a->menu() ? 0 : IdOf(a));
  return ids;
}

std::vector<QString> MainWindow::BarTexts() const {
  std::vector<QString> texts;
  for (QAction* a : menuBar()->actions())
    if (!a->isSeparator()) texts.push_back(a->text());
  return texts;
}

void MainWindow::ShowHint(int id) {
  // -1 clears the hint; any other id shows its text cut to 127 characters, and an id without a
  // hint shows the empty text.
  if (id < 0) status_->ClearHint();
  else status_->SetHint(QString::fromUtf8(HintText(id)).left(127));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == menuBar()) {
    // While a pop-up is open the bar has an active action, so leaving the bar then keeps the hint.
    if (type == QEvent::Leave && !menuBar()->activeAction()) ShowHint(-1);
  } else if (type == QEvent::Enter || type == QEvent::Leave) {
    // A control-bar button: its hint while the mouse is over it.
    ShowHint(type == QEvent::Enter ? watched->property(kIdProperty).toInt() : -1);
  }
  // The filter never consumes an event; the bar and the buttons still get every one.
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  Settings::SetMainWindowGeometry(saveGeometry());
  event->accept();
  // The run ends with 0 after the geometry is saved, whatever code a quit request might have
  // given.
  QCoreApplication::exit(0);
}

}  // namespace x86dasm
