// The main window on the Win32 API: the same window as the Qt one (the
// input and output names, the coordinate choice, the buttons that browse,
// run and quit), for Windows, where no Qt is built here.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DialogSeams.h"
#include "WindowController.h"

struct ProgressWindow;

class TVarnoltF : private window::RunView {
 public:
  // Registers the class and creates the window at its design place. The
  // dialogs default to the system's.
  explicit TVarnoltF(HINSTANCE instance,
                     std::shared_ptr<Win32Dialogs> dialogs = nullptr);
  ~TVarnoltF();
  TVarnoltF(const TVarnoltF&) = delete;
  TVarnoltF& operator=(const TVarnoltF&) = delete;
  TVarnoltF(TVarnoltF&&) = delete;
  TVarnoltF& operator=(TVarnoltF&&) = delete;

  HWND handle() const { return window_; }
  void show(int how);
  // Dispatches one message, with Tab moving between the controls.
  bool dispatch(MSG& message);

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w,
                                    LPARAM l);
  LRESULT handle(UINT message, WPARAM w, LPARAM l);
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
  void showMessage(const window::MessageView& message,
                   bool warning = false) override;
  void closeWindow() override;
  HWND createProgressWindow(void* state);
  // Dropped files: on the output field, the output's name; anywhere else,
  // the inputs.
  void dropFiles(WPARAM drop);

  HINSTANCE instance_ = nullptr;
  std::shared_ptr<Win32Dialogs> dialogs_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  HBRUSH face_ = nullptr;
  HWND InName = nullptr;
  HWND OutName = nullptr;
  HWND cXYflg = nullptr;
  // Each dialog opens with the name chosen in it the last time.
  std::wstring OpenDialog1;
  std::wstring SaveDialog1;
  window::WindowController controller_;
  // While a run lasts: its progress window, and a quit that came meanwhile.
  std::unique_ptr<ProgressWindow> progress_;
  std::optional<WPARAM> quit_;
};
