// What the Win32 window asks of the desktop: the file dialogs and the
// message box. Behind this small interface so that a test can answer them,
// as the Qt window's seams (UiSeams.h) let its tests.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How an open or save dialog is set up.
struct Win32FileDialogRequest {
  bool save = false;
  bool multiple = false;     // an open dialog that takes several files
  bool folder = false;       // a dialog that takes a folder
  std::wstring_view filter;  // as OPENFILENAMEW takes it
  const wchar_t* defaultExt = nullptr;  // appended to a name typed without
  std::wstring selectedFile;  // the name chosen in this dialog the last time
  std::wstring directory;     // where it opens, when no file was chosen
};

class Win32Dialogs {
 public:
  virtual ~Win32Dialogs() = default;
  // The chosen files' full names, or nothing when the user cancels.
  virtual std::optional<std::vector<std::wstring>> choose(
      HWND owner, const Win32FileDialogRequest& request) = 0;
  // A modal box with OK: the error icon, or with `warning` the warning
  // icon.
  virtual void showMessage(HWND owner, const std::wstring& caption,
                           const std::wstring& text, bool warning) = 0;
};

// The system's own common dialogs and message box.
class SystemDialogs : public Win32Dialogs {
 public:
  std::optional<std::vector<std::wstring>> choose(
      HWND owner, const Win32FileDialogRequest& request) override;
  void showMessage(HWND owner, const std::wstring& caption,
                   const std::wstring& text, bool warning) override;
};
