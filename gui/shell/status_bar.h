// The status bar: the bar along the bottom of the frame. It shows the size gadget ("%i bytes"), or
// while the frame shows a command hint, the hint drawn in a sunken box spanning the bar.
#pragma once

#include <QStatusBar>
#include <optional>

namespace x86dasm {

class StatusBar : public QStatusBar {
  Q_OBJECT

 public:
  explicit StatusBar(QWidget* parent);

  void SetSizeText(const QString& text);
  QString SizeText() const { return sizeText_; }
  // Beside the size: where the listing is, or a passing message until it moves.
  void SetLocationText(const QString& text);
  void SetMessage(const QString& text);
  QString LocationText() const { return message_.isEmpty() ? location_ : message_; }
  // Hint mode; an empty hint still replaces the gadget.
  void SetHint(const QString& text);
  void ClearHint();
  std::optional<QString> Hint() const { return hint_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Draws the bar's contents; the paint hook of the bar.
  void PaintGadgets(QPainter& p, const QRect& rect);

 private:
  QString sizeText_;
  QString location_;
  QString message_;
  std::optional<QString> hint_;
};

}  // namespace x86dasm
