// The main window: the input and output names, the coordinate choice, and
// the buttons that browse, run and quit. Its controls carry the object
// names of the design (InName, OutName, Button1 ... cXYflg), by which tests
// and accessibility tools find them.
#pragma once

#include <QWidget>
#include <memory>

#include "UiSeams.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct RunOutcome;

class TVarnoltF : public QWidget {
  Q_OBJECT

 public:
  // The seams default to the desktop's dialogs and message box.
  explicit TVarnoltF(std::shared_ptr<FileDialogs> dialogs = nullptr,
                     std::shared_ptr<ErrorDisplay> errors = nullptr,
                     QWidget* parent = nullptr);
  ~TVarnoltF() override;
  Q_DISABLE_COPY_MOVE(TVarnoltF)

 private:
  void createControls();
  void Button1Click();  // browse for the input
  void Button2Click();  // browse for the output
  void Button3Click();  // run: closes the window, or shows the error box
  void Button4Click();  // quit
  void showFailure(const RunOutcome& outcome);

  std::shared_ptr<FileDialogs> dialogs_;
  std::shared_ptr<ErrorDisplay> errors_;
  QLabel* Label1 = nullptr;
  QLineEdit* InName = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* OutName = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  QCheckBox* cXYflg = nullptr;
  // Each dialog opens with the name chosen in it the last time.
  FileDialogRequest OpenDialog1;
  FileDialogRequest SaveDialog1;
};
