/*
 * Holds one copy's bytes as clipboard data, offers only text/plain, and converts only on request.
 * A QString request reads the bytes as Latin-1, and a byte request gets UTF-8, which for ASCII
 * text is the stored block itself. PutOnClipboard gives the clipboard, and the primary selection
 * where there is one, each its own CopiedText over the same bytes.
 */
#include "gui/listing/copied_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <new>

#include "gui/listing/long_work.h"

namespace x86dasm {

namespace {
const QString kTextPlain = QStringLiteral("text/plain");
}

CopiedText::CopiedText(QByteArray text, bool ascii, QWidget* owner)
    : text_(std::move(text)), ascii_(ascii), owner_(owner) {}

bool CopiedText::hasFormat(const QString& mimeType) const { return mimeType == kTextPlain; }

QStringList CopiedText::formats() const { return {kTextPlain}; }

QVariant CopiedText::retrieveData(const QString& mimeType, QMetaType type) const {
  if (mimeType != kTextPlain) return {};
  try {
    if (type.id() == QMetaType::QString)
      return QString::fromLatin1(text_.constData(), text_.size());
    // Qt's text/plain bytes are UTF-8.
    if (ascii_) return text_;
    return QString::fromLatin1(text_.constData(), text_.size()).toUtf8();
  } catch (const std::bad_alloc&) {
    // Asked for by another program, through the window system: the answer is empty, and the
    // message waits for the event loop.
    QMetaObject::invokeMethod(
        qApp, [owner = owner_] { ReportOutOfMemory(owner.data()); }, Qt::QueuedConnection);
    return {};
  }
}

void PutOnClipboard(const QByteArray& text, bool ascii, QWidget* owner) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The clipboard takes ownership of the object it is given, so the selection gets a separate one;
  // QByteArray shares the bytes between them.
  clipboard->setMimeData(new CopiedText(text, ascii, owner), QClipboard::Clipboard);
  if (clipboard->supportsSelection())
    clipboard->setMimeData(new CopiedText(text, ascii, owner), QClipboard::Selection);
}

bool IsAscii(const char* data, size_t size) {
  unsigned char any = 0;
  // ORs every byte together; the result is below 80h only when no byte has its top bit set. A size
  // of zero gives true.
  for (size_t i = 0; i < size; ++i) any |= static_cast<unsigned char>(data[i]);
  return any < 0x80;
}

}  // namespace x86dasm
