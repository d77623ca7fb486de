// Saves what the X server shows as a PNG file: the whole screen, or one window given by its X
// window id (decimal or 0x-hexadecimal, as xdotool prints it). Used by the real runs under Xvfb.
//   x86dasm_screenshot OUT.png [WINDOW-ID]
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: x86dasm_screenshot OUT.png [WINDOW-ID]\n");
    return 2;
  }
  WId window = 0;
  if (argc == 3) {
    bool ok = false;
    window = WId(QString::fromLocal8Bit(argv[2]).toULongLong(&ok, 0));
    if (!ok || window == 0) {
      std::fprintf(stderr, "x86dasm_screenshot: bad window id '%s'\n", argv[2]);
      return 2;
    }
  }
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    std::fprintf(stderr, "x86dasm_screenshot: no screen\n");
    return 1;
  }
  const QPixmap shot = screen->grabWindow(window);
  if (shot.isNull()) {
    std::fprintf(stderr, "x86dasm_screenshot: nothing grabbed\n");
    return 1;
  }
  if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "x86dasm_screenshot: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
