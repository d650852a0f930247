#include "UiSeams.h"

#include <QFileDialog>
#include <QMessageBox>

std::optional<QString> QtFileDialogs::choose(QWidget* parent,
                                             const FileDialogRequest& request) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave
                                    : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile
                                  : QFileDialog::ExistingFile);
  // No overwrite prompt: the run replaces the layer, as the user expects.
  // The filter's list of patterns is a detail; its description is shown.
  dialog.setOptions(QFileDialog::DontConfirmOverwrite |
                    QFileDialog::HideNameFilterDetails);
  dialog.setNameFilters(request.nameFilters);
  dialog.setDefaultSuffix(request.defaultSuffix);
  if (!request.selectedFile.isEmpty()) dialog.selectFile(request.selectedFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog.selectedFiles().constFirst();
}

void QtErrorDisplay::showError(QWidget* parent, const QString& caption,
                               const QString& text, const QString& detail) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok,
                  parent);
  box.setInformativeText(detail);
  box.exec();
}
