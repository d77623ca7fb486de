/*
 * Shows a Qt dialog for opening one existing file, built from a request of locally encoded
 * strings; when a hook is installed, the hook answers instead.
 */
#include "platform/file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include "platform/text.h"

namespace x86dasm::platform {

namespace {
OpenFileHook& Hook() {
  // Function-local static, so the hook exists before first use; while it is empty the real dialog
  // is shown.
  static OpenFileHook hook;
  return hook;
}
}  // namespace

void SetOpenFileHook(OpenFileHook hook) { Hook() = std::move(hook); }

bool GetOpenFileName(const OpenFileRequest& request, std::string& path) {
  if (Hook()) return Hook()(request, path);

  // "*.*" of the old platform means every file; here names without a dot must match too.
  const QString pattern =
      request.filterPattern == "*.*" ? QStringLiteral("*") : FromLocal(request.filterPattern);
  QFileDialog dialog(request.owner, FromLocal(request.title));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setNameFilter(FromLocal(request.filterName) + QStringLiteral(" (") + pattern +
                       QStringLiteral(")"));
  if (!request.initialPath.empty()) {
    const QFileInfo info(FromLocal(request.initialPath));
    // Starts in the folder of the initial path with its file name selected.
    dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  // Returns the chosen path in the local file-name encoding.
  path = QFile::encodeName(dialog.selectedFiles().first()).toStdString();
  return true;
}

}  // namespace x86dasm::platform
