// The main window: the input and output names, the coordinate choice, and
// the buttons that browse, run and quit.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "UiSeams.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TVarnoltF : public QWidget {
  Q_OBJECT

 public:
  // The seams default to the desktop's dialogs and message box.
  explicit TVarnoltF(std::shared_ptr<FileDialogs> dialogs = nullptr,
                     std::shared_ptr<ErrorDisplay> errors = nullptr,
                     QWidget* parent = nullptr);

  QLabel* Label1;
  QLineEdit* InName;
  QLabel* Label2;
  QLineEdit* OutName;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QPushButton* Button4;
  QCheckBox* cXYflg;

 public slots:
  void Button1Click();  // browse for the input
  void Button2Click();  // browse for the output
  void Button3Click();  // run; may throw, see guarded()
  void Button4Click();  // quit

 private:
  // The handler boundary: a failure that leaves a handler is shown by the
  // application's error display, and the window goes on.
  void guarded(const std::function<void()>& handler);

  std::shared_ptr<FileDialogs> dialogs_;
  std::shared_ptr<ErrorDisplay> errors_;
  // Each dialog opens with the name chosen in it the last time.
  FileDialogRequest OpenDialog1;
  FileDialogRequest SaveDialog1;
};

// The error box's text: the failure's message, with "." appended when its
// last character's code is above that of ".".
QString ErrorBoxText(const QString& message);

// The error box's caption: the program file's name without its extension.
QString ApplicationTitle();
