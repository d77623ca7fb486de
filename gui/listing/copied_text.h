// The text of a copy on the clipboard, offered when another program asks for it: one block of
// the printer's bytes, shared by the clipboard and the primary selection, and turned into the
// form asked for only then.
#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QPointer>
#include <QWidget>

namespace x86dasm {

class CopiedText : public QMimeData {
 public:
  // text: the printer's bytes, each the character of the same code (ISO 8859-1); ascii: none of
  // them is above 7Fh. A conversion that runs out of memory gives nothing and says so over owner.
  CopiedText(QByteArray text, bool ascii, QWidget* owner);

  const QByteArray& Bytes() const { return text_; }

  bool hasFormat(const QString& mimeType) const override;
  QStringList formats() const override;

 protected:
  // text/plain as a string, or as its UTF-8 bytes (the same block when the text is ASCII).
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

 private:
  QByteArray text_;
  bool ascii_;
  QPointer<QWidget> owner_;
};

// Puts text on the clipboard and, where there is one, the primary selection.
void PutOnClipboard(const QByteArray& text, bool ascii, QWidget* owner);

// True when no byte of the text is above 7Fh.
bool IsAscii(const char* data, size_t size);

}  // namespace x86dasm
