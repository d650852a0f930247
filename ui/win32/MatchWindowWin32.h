// The matching window 「住所から位置を求める」 on the Win32 API: the same
// window as the Qt one (the list and its preview, the address columns, the
// references, the output, the run with its progress and 中止, and the
// result as bars, the rows not placed and a small map), for Windows.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "DialogSeams.h"
#include "MatchWindow.h"

class TMatchF {
 public:
  // Control ids, by which tests find the controls.
  enum Id : int {
    kListName = 301,
    kBrowseList,
    kSheet,
    kPreview,
    kAddress1,
    kAddress2,
    kAddress3,
    kReferences,
    kAddFiles,
    kAddFolder,
    kRemove,
    kOutputKind,
    kOutputName,
    kBrowseOutput,
    kRun,
    kStop,
    kProgress,
    kStatus,
    kChart,
    kNotPlaced,
    kMap,
    kOpenOutput,
    kOpenFolder,
    kDirection,
    kAddressLabel,
  };

  // `settingsFile`: where the last folder of references is remembered
  // (matchwindow::SettingsFile() by default; empty for none).
  explicit TMatchF(HINSTANCE instance,
                   std::shared_ptr<Win32Dialogs> dialogs = nullptr,
                   std::string settingsFile = matchwindow::SettingsFile());
  ~TMatchF();
  TMatchF(const TMatchF&) = delete;
  TMatchF& operator=(const TMatchF&) = delete;
  TMatchF(TMatchF&&) = delete;
  TMatchF& operator=(TMatchF&&) = delete;

  HWND handle() const { return window_; }
  HWND control(Id id) const { return ::GetDlgItem(window_, id); }
  void show(int how);
  bool dispatch(MSG& message);
  bool running() const { return run_ != nullptr; }
  // The list, or a reference, as if chosen (a name as the system gives it).
  void setList(const std::wstring& path);
  void addReference(const std::wstring& path);
  const matchwindow::MatchResultView& result() const { return result_; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w,
                                    LPARAM l);
  static LRESULT CALLBACK ChartProcedure(HWND window, UINT message, WPARAM w,
                                         LPARAM l);
  LRESULT handle(UINT message, WPARAM w, LPARAM l);
  void createControls();
  void command(int id, int code);
  void showPreview();
  void showColumns();
  bool reverse() const;
  void chooseList();
  void chooseOutput();
  void addReferenceFiles();
  void addReferenceFolder();
  void proposeOutput();
  void start();
  void tick();
  void finish();
  void dropFiles(WPARAM drop);
  void paintChart(HWND chart, HDC dc);
  void paintMap(HWND map, HDC dc);
  void error(const std::wstring& text);

  HINSTANCE instance_ = nullptr;
  std::shared_ptr<Win32Dialogs> dialogs_;
  std::string settingsFile_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  matchwindow::ListPreview preview_;
  std::unique_ptr<matchwindow::BackgroundMatch> run_;
  matchwindow::MatchResultView result_;
  bool closeAsked_ = false;
};
