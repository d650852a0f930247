// The main window: the input and output names, the coordinate choice, and
// the buttons that browse, run and quit. Its controls carry the object
// names of the design (InName, OutName, Button1 ... cXYflg), by which tests
// and accessibility tools find them.
#pragma once

#include <QWidget>
#include <memory>

#include "UiSeams.h"
#include "WindowController.h"
#include "WindowRun.h"

class ProgressWindow;
class QCheckBox;
class QLineEdit;
class QPushButton;

class TVarnoltF : public QWidget, private window::RunView {
  Q_OBJECT

 public:
  // The seams default to the desktop's dialogs and message box, and to
  // the library's conversion.
  explicit TVarnoltF(std::shared_ptr<FileDialogs> dialogs = nullptr,
                     std::shared_ptr<ErrorDisplay> errors = nullptr,
                     QWidget* parent = nullptr,
                     ConversionJob job = ConvertForWindow);
  ~TVarnoltF() override;
  Q_DISABLE_COPY_MOVE(TVarnoltF)

 protected:
  // Files dropped from the file manager: on the output field, the output's
  // name; anywhere else, the inputs.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Closed during a run (the window manager's close box, Alt+F4): the run
  // stops as on 中止, and the window closes once it has ended.
  void closeEvent(QCloseEvent* event) override;

 private:
  void createControls();
  void Button1Click();  // browse for the input
  void Button2Click();  // browse for the output
  void Button3Click();  // run: closes the window, or shows the error box
  void Button4Click();  // quit
  // What the window does while the controller follows a run.
  void busy() override;
  void openProgress() override;
  void drawProgress(const window::ProgressWindowView& view) override;
  void pump(bool progressOpen) override;
  void idle(bool progressOpen) override;
  void showMessage(const window::MessageView& message, bool warning) override;
  void closeWindow() override;

  std::shared_ptr<FileDialogs> dialogs_;
  std::shared_ptr<ErrorDisplay> errors_;
  window::WindowController controller_;
  QLineEdit* InName = nullptr;
  QLineEdit* OutName = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  QCheckBox* cXYflg = nullptr;
  std::unique_ptr<ProgressWindow> progress_;  // while a run shows it
  // Each dialog opens with the name chosen in it the last time.
  FileDialogRequest OpenDialog1;
  FileDialogRequest SaveDialog1;
};
