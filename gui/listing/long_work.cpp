#include "gui/listing/long_work.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include "pe/dialog_texts.h"
#include "platform/message_box.h"
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

namespace x86dasm {

namespace {

bool gCancelForTests = false;

// Holds back user input to every window but the progress dialog while the work runs, so that
// nothing frees or changes the image the worker reads.
class InputHold : public QObject {
 public:
  explicit InputHold(const QWidget* allowed) : allowed_(allowed) { qApp->installEventFilter(this); }
  ~InputHold() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::DragEnter:
      case QEvent::Drop:
      case QEvent::Close: {
        const auto* w = qobject_cast<const QWidget*>(watched);
        if (w && allowed_ && w->window() == allowed_) return false;
        if (watched->isWidgetType() || watched->inherits("QWindow")) {
          event->ignore();
          return true;
        }
        return false;
      }
      default: return false;
    }
  }

 private:
  const QWidget* allowed_;
};

}  // namespace

void CancelLongWorkForTests(bool cancel) { gCancelForTests = cancel; }

void ReportOutOfMemory(QWidget* parent) {
  try {
    platform::MessageBox(parent, kNotEnoughMemoryMessage, kNotEnoughMemoryTitle);
  } catch (const std::bad_alloc&) {
    // Not even the message fits: the command has been given up all the same.
  }
}

bool RunLongWork(QWidget* parent, const QString& label,
                 const std::function<bool(const WorkControl&)>& work) {
  std::atomic<bool> cancel{gCancelForTests};
  std::atomic<int> permille{0};
  std::atomic<bool> done{false};
  bool result = false;
  std::atomic<bool> outOfMemory{false};
  try {
    WorkControl control;
    control.cancel = &cancel;
    control.progress = [&permille](double f) { permille.store(int(f * 1000)); };

    QProgressDialog dialog(label, QStringLiteral("Cancel"), 0, 1000, parent);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(500);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    QObject::connect(&dialog, &QProgressDialog::canceled, [&cancel] { cancel = true; });
    dialog.setValue(0);

    QEventLoop loop;
    QTimer poll;
    poll.setInterval(30);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (done) {
        loop.quit();
        return;
      }
      if (!dialog.wasCanceled()) dialog.setValue(std::min(999, permille.load()));
    });
    InputHold hold(&dialog);
    // A thread that cannot be started (no room for its stack) is a lack of memory too. Whatever
    // happens here, the worker has ended before what it uses goes.
    std::thread worker([&] {
      try {
        result = work(control);
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
      }
      done = true;
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    struct Join {
      std::thread& t;
      ~Join() {
        if (t.joinable()) t.join();
      }
    } join{worker};
    poll.start();
    loop.exec();
    worker.join();
    dialog.reset();
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  } catch (const std::system_error&) {
    outOfMemory = true;
  }
  if (outOfMemory) {
    ReportOutOfMemory(parent);
    return false;
  }
  return result && !cancel;
}

}  // namespace x86dasm
