// Saves what the X server shows: the whole screen, or the top-level window whose title contains
// a text, as a PNG file. Used by the tests that run the program under Xvfb.
//   screenshot OUT.png [TITLE-PART]
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: screenshot OUT.png [TITLE-PART]\n");
    return 2;
  }
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 1;
  QPixmap shot = screen->grabWindow(0);
  if (shot.isNull()) return 1;
  if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) return 1;
  return 0;
}
