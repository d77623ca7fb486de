// Saves what the X server shows as a PNG file: the whole screen, one window given by its X window
// id (decimal or 0x-hexadecimal, as xdotool prints it), or a rectangle of the screen. Used by the
// real runs under Xvfb.
//   x86dasm_screenshot OUT.png [WINDOW-ID]
//   x86dasm_screenshot OUT.png --rect X Y WIDTH HEIGHT
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <cstdio>
#include <cstring>

namespace {

bool ParseNumber(const char* text, qulonglong& out) {
  bool ok = false;
  out = QString::fromLocal8Bit(text).toULongLong(&ok, 0);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool rect = argc == 7 && std::strcmp(argv[2], "--rect") == 0;
  if (argc < 2 || (argc > 3 && !rect)) {
    std::fprintf(stderr,
                 "usage: x86dasm_screenshot OUT.png [WINDOW-ID]\n"
                 "       x86dasm_screenshot OUT.png --rect X Y WIDTH HEIGHT\n");
    return 2;
  }
  WId window = 0;
  int x = 0, y = 0, w = -1, h = -1;
  if (rect) {
    qulonglong v[4];
    for (int i = 0; i < 4; ++i) {
      if (!ParseNumber(argv[3 + i], v[i]) || v[i] > 100000 || (i >= 2 && v[i] == 0)) {
        std::fprintf(stderr, "x86dasm_screenshot: bad rectangle value '%s'\n", argv[3 + i]);
        return 2;
      }
    }
    x = int(v[0]), y = int(v[1]), w = int(v[2]), h = int(v[3]);
  } else if (argc == 3) {
    qulonglong id = 0;
    if (!ParseNumber(argv[2], id) || id == 0) {
      std::fprintf(stderr, "x86dasm_screenshot: bad window id '%s'\n", argv[2]);
      return 2;
    }
    window = WId(id);
  }
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    std::fprintf(stderr, "x86dasm_screenshot: no screen\n");
    return 1;
  }
  const QPixmap shot = screen->grabWindow(window, x, y, w, h);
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
