// Drags a file from a small window of its own, as a file manager does: the window shows at
// (0, 0); a press of the left button in it starts the drag of FILE's URL, which ends where the
// button is released (moved there by xdotool).
//   x86dasm_drag FILE
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class Source : public QWidget {
 public:
  explicit Source(QString file) : file_(std::move(file)) {
    setWindowTitle(QStringLiteral("x86dasm drag source"));
    setFixedSize(120, 120);
    move(0, 0);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(file_)});
    drag->setMimeData(data);
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    std::printf("drop %s\n", action == Qt::CopyAction ? "accepted" : "ignored");
    std::fflush(stdout);
    // The target may still ask for the data after the drop: the source stays a moment.
    QTimer::singleShot(3000, qApp, &QApplication::quit);
  }

 private:
  QString file_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: x86dasm_drag FILE\n");
    return 2;
  }
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  Source source(QString::fromLocal8Bit(argv[1]));
  source.show();
  return QApplication::exec();
}
