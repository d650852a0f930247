// What the window asks of the desktop: file dialogs and the error box.
// Behind these small interfaces so that tests can answer them.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// How an open or save dialog is set up. The filters and the default suffix
// are given by the handler each time, as the window's handlers do.
struct FileDialogRequest {
  bool save = false;
  bool multiple = false;    // an open dialog that takes several files
  bool folder = false;      // an open dialog that takes a folder
  QStringList nameFilters;  // Qt syntax, the first chosen at first
  // Without the dot, empty for none; one for each filter, or one for all.
  QStringList defaultSuffixes;
  QString selectedFile;  // the name chosen in this dialog the last time
  QString directory;     // where it opens, when no file was chosen in it
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen files' full names, or nothing when the user cancels.
  virtual std::optional<QStringList> choose(
      QWidget* parent, const FileDialogRequest& request) = 0;
};

class ErrorDisplay {
 public:
  virtual ~ErrorDisplay() = default;
  // A modal box with the error icon and an OK button. `detail`, when not
  // empty, is shown below the text (the file the failure concerns).
  virtual void showError(QWidget* parent, const QString& caption,
                         const QString& text, const QString& detail) = 0;
  // A modal box with the warning icon and an OK button: what the user
  // should know of a run that succeeded.
  virtual void showWarning(QWidget* parent, const QString& caption,
                           const QString& text) = 0;
};

// The desktop's own dialogs and message box.
class QtFileDialogs : public FileDialogs {
 public:
  std::optional<QStringList> choose(QWidget* parent,
                                    const FileDialogRequest& request) override;
};

class QtErrorDisplay : public ErrorDisplay {
 public:
  void showError(QWidget* parent, const QString& caption, const QString& text,
                 const QString& detail) override;
  void showWarning(QWidget* parent, const QString& caption,
                   const QString& text) override;
};
