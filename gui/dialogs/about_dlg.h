// AboutDialog: the modal About box with the banner and credit lines, centred on the desktop.
#pragma once

#include <QDialog>

#include "platform/dialog_units.h"

class QSvgRenderer;

namespace x86dasm {

inline constexpr char kAboutCaption[] = "About the 32/16-bit disassembler...";
// Where the banner is drawn in the client area of the template's width, and its size in pixels.
inline constexpr int kBannerX = 30, kBannerY = 5, kBannerWidth = 247, kBannerHeight = 41;

class AboutDialog : public QDialog {
 public:
  explicit AboutDialog(QWidget* parent);
  ~AboutDialog() override;

  // Moves the dialog to the middle of the screen's available area.
  void SetupWindow();

  // Where the banner is drawn: a dialog widened for its caption keeps its contents in the middle.
  QRect BannerRect() const {
    return QRect(kBannerX + shift_, kBannerY, kBannerWidth, kBannerHeight);
  }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  platform::DialogBaseUnits units_;
  int shift_ = 0;  // how far the contents moved right when the dialog grew for its caption
  QSvgRenderer* banner_;  // invalid when the picture cannot be loaded: nothing is drawn
};

}  // namespace x86dasm
