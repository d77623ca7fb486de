/*
 * Builds a fixed-size modal About dialog whose labels, button and painted frame are placed in
 * dialog units derived from the dialog font. The constructor lays out the children, then widens
 * the dialog when the caption needs more room and shifts every direct child right by half the
 * extra width. Each show re-centres the window on its screen. Painting draws the frame and banner,
 * offset by the same shift as the children.
 */
#include "gui/dialogs/about_dlg.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>

#include "gui/dialogs/dialog_support.h"

namespace x86dasm {

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      banner_(new QSvgRenderer(QStringLiteral(":/banner.svg"), this)) {
  setModal(true);
  setFont(DialogFont());
  // units_ is taken from the font just set, so every DialogRect below depends on setFont coming
  // first.
  units_ = platform::BaseUnitsOf(font());
  setWindowTitle(QString::fromLatin1(kAboutCaption));
  setFixedSize(platform::DialogRect(units_, 0, 0, 176, 119).size());

  struct Text {
    const char* text;
    int x, y, width, height;
  };
  static constexpr Text kTexts[] = {
      {"Written by:", 8, 36, 52, 8},
      {"x86dasm team", 80, 36, 40, 8},
      {"Thanks to:", 8, 48, 60, 8},
      {"all who reported bugs", 80, 48, 88, 8},
      {"News and updates: the project's home page", 8, 68, 156, 8},
      {"Your feedback is always welcome!", 8, 80, 120, 8},
  };
  for (const Text& t : kTexts) {
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromLatin1(t.text));
    label->setGeometry(
        platform::FitToText(*label, platform::DialogRect(units_, t.x, t.y, t.width, t.height)));
  }
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setGeometry(platform::DialogRect(units_, 63, 100, 50, 14));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  // Wider for the caption, the contents in the middle.
  const int grow = platform::CaptionWidth(windowTitle()) - width();
  // Example: a caption needing 400 pixels on a 360-pixel dialog gives grow 40, so shift_ becomes
  // 20, each child moves 20 right, and the width becomes 400. Otherwise shift_ stays 0.
  if (grow > 0) {
    shift_ = grow / 2;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      child->move(child->x() + shift_, child->y());
    setFixedSize(width() + grow, height());
  }
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::SetupWindow() {
  // Falls back to the primary screen before the widget has a screen; with none at all, the
  // position is left as it is.
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect desktop = screen->availableGeometry();
  // The frame geometry includes the window decoration, so the whole window is centred, not just
  // its client area.
  const QRect outer = frameGeometry();
  move(desktop.left() + (desktop.width() - outer.width()) / 2,
       desktop.top() + (desktop.height() - outer.height()) / 2);
  update();
}

void AboutDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SetupWindow();
}

void AboutDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(Qt::black);
  // Translated by shift_ so the frame stays aligned with the children moved in the constructor.
  const QRect frame = platform::DialogRect(units_, 17, 3, 141, 25).translated(shift_, 0);
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  if (banner_->isValid()) banner_->render(&painter, QRectF(BannerRect()));
}

}  // namespace x86dasm
