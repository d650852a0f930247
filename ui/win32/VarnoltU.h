// The main window on the Win32 API: the same window as the Qt one (the
// input and output names, the coordinate choice, the buttons that browse,
// run and quit), for Windows, where no Qt is built here.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "RunOutcome.h"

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
  void showError(const std::string& text, const std::wstring& detail);
  // Runs the conversion while the window stays painted but takes no
  // input; after a second, a progress window with 中止.
  RunOutcome runWithProgress(std::vector<std::string> inputs,
                             std::string output, bool XYflg);
  HWND createProgressWindow(void* state);
  // Dropped files: on the output field, the output's name; anywhere else,
  // the inputs.
  void dropFiles(WPARAM drop);

  HINSTANCE instance_ = nullptr;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  HBRUSH face_ = nullptr;
  HWND Label1 = nullptr;
  HWND InName = nullptr;
  HWND Label2 = nullptr;
  HWND OutName = nullptr;
  HWND Button1 = nullptr;
  HWND Button2 = nullptr;
  HWND Button3 = nullptr;
  HWND Button4 = nullptr;
  HWND cXYflg = nullptr;
  // Each dialog opens with the name chosen in it the last time.
  std::wstring OpenDialog1;
  std::wstring SaveDialog1;
  bool running_ = false;
  // While a run lasts: stops it as 中止 does.
  std::function<void()> stopRun_;
  // The window was asked to close during the run: it closes when the run
  // has ended.
  bool closeAsked_ = false;
};
