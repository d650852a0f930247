// The main window on the Win32 API: the same window as the Qt one (the
// input and output names, the coordinate choice, the buttons that browse,
// run and quit), for Windows, where no Qt is built here.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "WindowController.h"

class TVarnoltF {
 public:
  // Registers the class and creates the window at its design place.
  explicit TVarnoltF(HINSTANCE instance);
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
  // A failure's box, or with `warning` the warnings of a run that
  // succeeded.
  void showMessage(const window::MessageView& message, bool warning = false);
  // Draws the run the controller runs until it has ended, while the window
  // stays painted but takes no input; then does what the end asks.
  void followRun();
  HWND createProgressWindow(void* state);
  // Dropped files: on the output field, the output's name; anywhere else,
  // the inputs.
  void dropFiles(WPARAM drop);

  HINSTANCE instance_ = nullptr;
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
};
