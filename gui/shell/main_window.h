// The main window: the listing widget as its client, the menu bar and the control bar built from
// one action per command, and the status bar. The actions mirror the listing model's state, which
// the main window and the listing widget share.
#pragma once

#include <QMainWindow>
#include <QList>
#include <map>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QToolBar;

namespace x86dasm {

class ImageDialogs;
class ListingModel;
class ListingWindow;
class StatusBar;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(const std::string& fileName);
  ~MainWindow() override;

  // Sets the listing up, which loads the file; false when that failed (the run is then ending).
  bool Setup();

  ListingWindow* Listing() const { return listing_; }
  ListingModel* Model() const { return model_; }
  // The goto, image properties, imports and exports dialogs of the loaded file.
  ImageDialogs* Dialogs() const { return dialogs_; }
  StatusBar* Status() const { return status_; }
  QToolBar* ControlBar() const { return controlBar_; }
  // The action of a command id.
  QAction* Action(int id) const;
  // The menu bar's items from left to right: command ids, 0 for pop-ups; and their texts.
  std::vector<int> BarIds() const;
  std::vector<QString> BarTexts() const;
  // The hint of a command in the status bar; 0 an empty hint, -1 none.
  void ShowHint(int id);

  // "32/16-bit disassembler v1.0 ALPHA - [file]", with the version's major and minor numbers.
  static QString Title(const std::string& fileName);
  // The open-file dialog of the start and of "&Open...", starting with path; on OK path is the
  // chosen file.
  static bool AskForFile(std::string& path);

  // The recent files' items of the File menu, newest first.
  QList<QAction*> RecentFileActions() const { return recentActions_; }
  // Opens a recent file; one that no longer exists is taken off the list after a message.
  void OpenRecentFile(const QString& path);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QAction* MakeAction(int id, const char* text, const char* picture = nullptr);
  void BuildMenuBar();
  void BuildControlBar();
  void Connect();
  void MirrorView();
  void MirrorOffsets();
  void MirrorImage();
  void MirrorReturns();
  void MirrorSelection();
  void MirrorHistory();
  void MirrorNotes();
  void ShowInBar(QAction* action, bool shown);
  void About();
  void UpdateRecentFiles();
  void UpdateIcons();
  void ShowLocation();
  void Zoom(int pixels);

  ListingModel* model_;
  ListingWindow* listing_;
  ImageDialogs* dialogs_;
  StatusBar* status_;
  QToolBar* controlBar_ = nullptr;
  QAction* rightSeparator_ = nullptr;  // the items after it stand at the right end
  QMenu* assembleMenu_ = nullptr;
  std::map<int, QAction*> actions_;
  std::map<int, QString> pictures_;  // resource path of each command's picture
  QMenu* fileMenu_ = nullptr;
  QAction* recentSeparator_ = nullptr;  // after the recent files, before "E&xit"
  QList<QAction*> recentActions_;
  QActionGroup* viewGroup_ = nullptr;
  QActionGroup* offsetsGroup_ = nullptr;
};

}  // namespace x86dasm
