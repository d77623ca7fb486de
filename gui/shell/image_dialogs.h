// The dialogs of the loaded file that the main window opens from the listing model: goto, image
// properties, imports and exports, one of each kind. A load closes them before it reads the file.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace x86dasm {

class ListingModel;
class GotoDialog;
class ImagePropertiesDialog;
class ImportsDialog;
class ExportsDialog;

class ImageDialogs : public QObject {
  Q_OBJECT

 public:
  // The dialogs of model's file, with dialogParent as their parent (which outlives none of them
  // beyond the model).
  ImageDialogs(ListingModel& model, QWidget* dialogParent, QObject* parent = nullptr);
  ~ImageDialogs() override;

  void ShowGoto();
  void ShowImageProperties();
  void ShowImports();
  void ShowExports();

  // The open dialog of each kind, or nullptr.
  GotoDialog* Goto() const;
  ImagePropertiesDialog* ImageProperties() const;
  ImportsDialog* Imports() const;
  ExportsDialog* Exports() const;

  void CloseAll();

 private:
  template <class Dialog, class Make>
  void OpenPeDialog(QPointer<Dialog>& dialog, const char* noPeTitle, Make make,
                    bool elfToo = false);

  ListingModel& model_;
  QWidget* dialogParent_;
  QPointer<GotoDialog> goto_;
  QPointer<ImagePropertiesDialog> imageProps_;
  QPointer<ImportsDialog> imports_;
  QPointer<ExportsDialog> exports_;
};

}  // namespace x86dasm
