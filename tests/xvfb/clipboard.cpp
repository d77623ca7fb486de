// Writes the text of the X clipboard or of the primary selection to stdout, each character as
// the byte of its code (the listing's copies hold one character per byte of the printer's text).
//   x86dasm_clipboard clipboard|selection
#include <QClipboard>
#include <QGuiApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "clipboard") != 0 && std::strcmp(argv[1], "selection") != 0)) {
    std::fprintf(stderr, "usage: x86dasm_clipboard clipboard|selection\n");
    return 2;
  }
  const QClipboard::Mode mode =
      std::strcmp(argv[1], "selection") == 0 ? QClipboard::Selection : QClipboard::Clipboard;
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  const QByteArray text = QGuiApplication::clipboard()->text(mode).toLatin1();
  std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
  return 0;
}
