#include "UiSeams.h"

#include <QFileDialog>
#include <QMessageBox>

std::optional<QStringList> QtFileDialogs::choose(
    QWidget* parent, const FileDialogRequest& request) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave
                                    : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save       ? QFileDialog::AnyFile
                     : request.folder   ? QFileDialog::Directory
                     : request.multiple ? QFileDialog::ExistingFiles
                                        : QFileDialog::ExistingFile);
  if (!request.directory.isEmpty()) dialog.setDirectory(request.directory);
  // No overwrite prompt: the run replaces the layer, as the user expects.
  // The filter's list of patterns is a detail; its description is shown.
  dialog.setOptions(QFileDialog::DontConfirmOverwrite |
                    QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters(request.nameFilters);
  // A name typed without extension gets the chosen filter's.
  auto suffixFor = [&request](const QString& filter) {
    const auto at = request.nameFilters.indexOf(filter);
    if (request.defaultSuffixes.size() == 1) return request.defaultSuffixes[0];
    return at >= 0 && at < request.defaultSuffixes.size()
               ? request.defaultSuffixes[at]
               : QString();
  };
  if (!request.nameFilters.isEmpty()) {
    dialog.setDefaultSuffix(suffixFor(request.nameFilters.constFirst()));
  }
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&dialog, suffixFor](const QString& filter) {
                     dialog.setDefaultSuffix(suffixFor(filter));
                   });
  if (!request.selectedFile.isEmpty()) dialog.selectFile(request.selectedFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog.selectedFiles();
}

void QtErrorDisplay::showError(QWidget* parent, const QString& caption,
                               const QString& text, const QString& detail) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok,
                  parent);
  box.setInformativeText(detail);
  box.exec();
}

void QtErrorDisplay::showWarning(QWidget* parent, const QString& caption,
                                 const QString& text) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, parent);
  box.exec();
}
