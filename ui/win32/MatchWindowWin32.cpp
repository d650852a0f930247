/*
 * Lets the user pick an address list, reference files and an output, matches them in the
 * background, and shows the result as a bar chart, a map and a table of rows that were not placed.
 * Choosing a list fills preview_, from which the sheet, column and sample controls are filled.
 * start() gathers the controls into one request and creates run_, which is non-null just while a
 * run lasts. A timer then calls tick() until the run has finished, and finish() moves on to
 * result_, which the two panels read whenever they are painted.
 */
#include "MatchWindowWin32.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>

#include "Win32Controls.h"
#include "WindowController.h"
#include "file_names.h"
#include "messages.h"

namespace {

const wchar_t* const kClassName = L"TMatchF";
const wchar_t* const kPanelClassName = L"TMatchPanel";
// Identifies the timer that polls the run: start() sets it and finish() kills it.
constexpr UINT_PTR kTimer = 1;
// The places in createControls() are laid out for this client area: the rightmost controls end at
// 776 + 116 = 892 and the lowest buttons at 814 + 28 = 842, which leaves a margin of 8 and 10
// pixels. Change them together.
constexpr int kClientWidth = 900;
constexpr int kClientHeight = 852;

std::wstring Wide(std::string_view utf8) { return varnolt::WideFromUtf8(utf8); }

// A name in the ANSI code page as the system's wide text.
std::wstring WideFromName(const std::string& bytes) {
  // MultiByteToWideChar fails for a length of zero, so an empty name is answered here.
  if (bytes.empty()) return {};
  // The first call, without a buffer, only asks for the length. As the byte count is given
  // explicitly, no ending NUL is counted and the string comes out at its exact size.
  const int n = ::MultiByteToWideChar(
      CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                        wide.data(), n);
  return wide;
}

// The text of the chosen entry, or an empty string when none is chosen. CB_GETLBTEXTLEN leaves out
// the ending NUL that CB_GETLBTEXT writes; that one lands on the string's own terminator.
std::wstring ComboText(HWND combo) {
  const auto at = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (at == CB_ERR) return {};
  const auto length = ::SendMessageW(combo, CB_GETLBTEXTLEN, at, 0);
  std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)),
                    L'\0');
  ::SendMessageW(combo, CB_GETLBTEXT, at,
                 reinterpret_cast<LPARAM>(text.data()));
  return text;
}

void SetColumns(HWND list, const std::vector<std::wstring>& titles, int width) {
  // Deletes the first column until that fails, which is when none is left, so the new titles start
  // from an empty header.
  while (ListView_DeleteColumn(list, 0) != FALSE) {
  }
  for (std::size_t i = 0; i < titles.size(); ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = width;
    column.pszText = const_cast<wchar_t*>(titles[i].c_str());
    ListView_InsertColumn(list, static_cast<int>(i), &column);
  }
}

// Column 0 inserts the row and the other columns set text in a row that exists. Callers must
// therefore write a row from column 0 on, and the rows in order from the top.
void SetCell(HWND list, int row, int column, const std::wstring& text) {
  if (column == 0) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    ListView_InsertItem(list, &item);
  } else {
    ListView_SetItemText(list, row, column, const_cast<wchar_t*>(text.c_str()));
  }
}

// The entry for an address column left unused. showColumns() offers it in the second and third
// boxes, and start() recognises it by its text and skips it.
const wchar_t* const kNone = L"(なし)";

// A file dialog's filter as Windows takes it: each label, then its
// patterns, each ended by a NUL, the list by another.
std::wstring Filter(
    std::initializer_list<std::pair<std::wstring_view, std::wstring_view>>
        filters) {
  std::wstring text;
  for (const auto& [label, patterns] : filters) {
    text.append(label).push_back(L'\0');
    text.append(patterns).push_back(L'\0');
  }
  text.push_back(L'\0');
  return text;
}

}  // namespace

TMatchF::TMatchF(HINSTANCE instance, std::shared_ptr<Win32Dialogs> dialogs,
                 std::string settingsFile)
    : instance_(instance),
      dialogs_(dialogs ? std::move(dialogs)
                       : std::make_shared<SystemDialogs>()),
      settingsFile_(std::move(settingsFile)) {
  INITCOMMONCONTROLSEX controls{sizeof controls,
                                ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
  ::InitCommonControlsEx(&controls);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Procedure;
  wc.hInstance = instance_;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
  wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = kClassName;
  ::RegisterClassExW(&wc);
  WNDCLASSEXW panel{};
  panel.cbSize = sizeof panel;
  panel.lpfnWndProc = ChartProcedure;
  panel.hInstance = instance_;
  panel.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  panel.hbrBackground = ::GetSysColorBrush(COLOR_WINDOW);
  panel.lpszClassName = kPanelClassName;
  ::RegisterClassExW(&panel);

  constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU |
                          WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  // AdjustWindowRectEx moves the left and top edges below zero to make room for the frame and the
  // caption, so the window's size is the difference of the edges and not right and bottom alone.
  RECT outer{0, 0, kClientWidth, kClientHeight};
  ::AdjustWindowRectEx(&outer, style, FALSE, 0);
  // `this` travels as the creation parameter. Procedure() takes it from WM_NCCREATE and sets
  // window_ then, so messages that arrive before this call returns already find their object.
  window_ = ::CreateWindowExW(
      0, kClassName, (Wide(matchwindow::kCaption) + L" - varnolt").c_str(),
      style, CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
      outer.bottom - outer.top, nullptr, nullptr, instance_, this);
  // The font must exist before createControls(), which hands it to each control, and the controls
  // must exist before addReference() below, which writes into the list box.
  font_ = WindowFont();
  createControls();
  ::DragAcceptFiles(window_, TRUE);
  const std::string remembered =
      matchwindow::RememberedReferenceFolder(settingsFile_);
  if (!remembered.empty()) addReference(WideFromName(remembered));
}

TMatchF::~TMatchF() {
  // The run goes first, while the window and the font still stand. DestroyWindow then sends
  // WM_DESTROY to this object, so it has to happen while the object is alive, and the font is
  // deleted once no control uses it. A window the user has closed has already set window_ to null
  // and is not destroyed twice.
  run_.reset();
  if (window_ != nullptr) ::DestroyWindow(window_);
  if (font_ != nullptr) ::DeleteObject(font_);
}

void TMatchF::createControls() {
  struct Spec {
    // 0 for a caption that no code looks up again. For a child window the menu argument of
    // CreateWindowExW carries this id: WM_COMMAND brings it to command(), and ChartProcedure()
    // reads it to tell the chart from the map.
    int id;
    const wchar_t* kind;
    const wchar_t* caption;
    DWORD style;
    DWORD exStyle;
    // For a combo box the height includes its dropped-down list, which is why those entries say
    // 200 or 300 and still do not cover the controls below them.
    int left, top, width, height;
  };
  constexpr DWORD tab = WS_TABSTOP;
  constexpr DWORD combo = CBS_DROPDOWNLIST | WS_VSCROLL | tab;
  constexpr DWORD report = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | tab;
  const Spec specs[] = {
      {0, L"STATIC", L"住所の一覧 (CSV か Excel ブック)", SS_LEFT, 0, 8, 8, 400,
       18},
      {kListName, L"EDIT", L"", ES_AUTOHSCROLL | ES_READONLY | tab,
       WS_EX_CLIENTEDGE, 8, 28, 760, 24},
      {kBrowseList, L"BUTTON", L"参照...", BS_PUSHBUTTON | tab, 0, 776, 28, 116,
       24},
      {0, L"STATIC", L"シート", SS_LEFT, 0, 8, 62, 60, 18},
      {kSheet, L"COMBOBOX", L"", combo, 0, 72, 58, 300, 200},
      {kPreview, WC_LISTVIEWW, L"", report, WS_EX_CLIENTEDGE, 8, 86, 884, 130},
      {kDirection, L"COMBOBOX", L"", combo, 0, 8, 222, 150, 200},
      {kAddressLabel, L"STATIC", L"", SS_LEFT, 0, 164, 226, 120, 18},
      {kAddress1, L"COMBOBOX", L"", combo, 0, 288, 222, 196, 300},
      {kAddress2, L"COMBOBOX", L"", combo, 0, 492, 222, 196, 300},
      {kAddress3, L"COMBOBOX", L"", combo, 0, 696, 222, 196, 300},
      {0, L"STATIC",
       L"参照 (ダウンロードした ZIP、そのフォルダー、変換したレイヤー)",
       SS_LEFT, 0, 8, 258, 600, 18},
      {kReferences, L"LISTBOX", L"",
       LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL | tab,
       WS_EX_CLIENTEDGE, 8, 278, 760, 80},
      {kAddFiles, L"BUTTON", L"ファイルを追加...", BS_PUSHBUTTON | tab, 0, 776,
       278, 116, 24},
      {kAddFolder, L"BUTTON", L"フォルダーを追加...", BS_PUSHBUTTON | tab, 0,
       776, 306, 116, 24},
      {kRemove, L"BUTTON", L"削除", BS_PUSHBUTTON | tab, 0, 776, 334, 116, 24},
      {0, L"STATIC", L"出力", SS_LEFT, 0, 8, 366, 100, 18},
      {kOutputKind, L"COMBOBOX", L"", combo, 0, 8, 386, 200, 200},
      {kOutputName, L"EDIT", L"", ES_AUTOHSCROLL | tab, WS_EX_CLIENTEDGE, 214,
       386, 556, 24},
      {kBrowseOutput, L"BUTTON", L"参照...", BS_PUSHBUTTON | tab, 0, 776, 386,
       116, 24},
      {kRun, L"BUTTON", L"実行", BS_DEFPUSHBUTTON | tab, 0, 8, 420, 90, 28},
      {kStop, L"BUTTON", L"中止", BS_PUSHBUTTON | WS_DISABLED | tab, 0, 104,
       420, 90, 28},
      {kProgress, PROGRESS_CLASSW, L"", 0, 0, 200, 424, 340, 20},
      {kStatus, L"STATIC", L"", SS_LEFT | SS_ENDELLIPSIS, 0, 548, 426, 344, 20},
      {0, L"STATIC", L"結果", SS_LEFT, 0, 8, 456, 100, 18},
      {kChart, kPanelClassName, L"", 0, WS_EX_CLIENTEDGE, 8, 476, 430, 180},
      {kMap, kPanelClassName, L"", 0, WS_EX_CLIENTEDGE, 446, 476, 446, 330},
      {kNotPlaced, WC_LISTVIEWW, L"", report, WS_EX_CLIENTEDGE, 8, 662, 430,
       144},
      {kOpenOutput, L"BUTTON", L"出力を開く", BS_PUSHBUTTON | WS_DISABLED | tab,
       0, 8, 814, 120, 28},
      {kOpenFolder, L"BUTTON", L"フォルダーを開く",
       BS_PUSHBUTTON | WS_DISABLED | tab, 0, 134, 814, 140, 28},
  };
  for (const Spec& s : specs) {
    HWND control = ::CreateWindowExW(
        s.exStyle, s.kind, s.caption, WS_CHILD | WS_VISIBLE | s.style, s.left,
        s.top, s.width, s.height, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.id)), instance_,
        nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }
  ::SendMessageW(control(kProgress), PBM_SETRANGE32, 0, 1000);
  // The box is not sorted, so an entry's index is also its index in OutputChoices().
  // proposeOutput() and chooseOutput() rely on that.
  for (const auto& choice : matchwindow::OutputChoices()) {
    ::SendMessageW(control(kOutputKind), CB_ADDSTRING, 0,
                   reinterpret_cast<LPARAM>(Wide(choice.label).c_str()));
  }
  ::SendMessageW(control(kOutputKind), CB_SETCURSEL, 0, 0);
  // The order matters: reverse() takes index 1 to mean from points to addresses.
  for (const wchar_t* way : {L"住所 → 位置", L"位置 → 住所"}) {
    ::SendMessageW(control(kDirection), CB_ADDSTRING, 0,
                   reinterpret_cast<LPARAM>(way));
  }
  ::SendMessageW(control(kDirection), CB_SETCURSEL, 0, 0);
  for (const int list : {kPreview, kNotPlaced}) {
    ListView_SetExtendedListViewStyle(control(static_cast<Id>(list)),
                                      LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  }
  SetColumns(control(kNotPlaced), {L"行", L"住所", L"理由"}, 100);
  ListView_SetColumnWidth(control(kNotPlaced), 0, 50);
  ListView_SetColumnWidth(control(kNotPlaced), 1, 200);
  ListView_SetColumnWidth(control(kNotPlaced), 2, 170);
  // With preview_ still empty this clears the tables, disables the sheet box and sets the label
  // and the entries of the column boxes for the starting direction.
  showPreview();
}

void TMatchF::show(int how) {
  ::ShowWindow(window_, how);
  ::UpdateWindow(window_);
}

bool TMatchF::dispatch(MSG& message) {
  DispatchWithTab(window_, message);
  return true;
}

LRESULT CALLBACK TMatchF::Procedure(HWND window, UINT message, WPARAM w,
                                    LPARAM l) {
  // WM_NCCREATE is the first message that carries the creation parameter. From here on the
  // object's address is kept in the window's user data, where later messages and the panels' paint
  // code find it.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TMatchF*>(
        reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(self));
  }
  auto* self =
      reinterpret_cast<TMatchF*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Windows sends some messages, such as WM_GETMINMAXINFO, before WM_NCCREATE. No object is known
  // yet, so they get the default handling.
  if (self == nullptr) return ::DefWindowProcW(window, message, w, l);
  return self->handle(message, w, l);
}

// The chart's and the map's panels are drawn by the window that owns them.
LRESULT CALLBACK TMatchF::ChartProcedure(HWND panel, UINT message, WPARAM w,
                                         LPARAM l) {
  if (message == WM_PAINT) {
    // A panel holds no state of its own; the object comes from its parent's user data.
    auto* self = reinterpret_cast<TMatchF*>(
        ::GetWindowLongPtrW(::GetParent(panel), GWLP_USERDATA));
    PAINTSTRUCT paint;
    // BeginPaint also marks the panel as painted, so it is called even without an object to draw;
    // otherwise Windows would keep sending WM_PAINT.
    HDC dc = ::BeginPaint(panel, &paint);
    if (self != nullptr) {
      if (::GetDlgCtrlID(panel) == kChart) {
        self->paintChart(panel, dc);
      } else {
        self->paintMap(panel, dc);
      }
    }
    ::EndPaint(panel, &paint);
    return 0;
  }
  return ::DefWindowProcW(panel, message, w, l);
}

LRESULT TMatchF::handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      command(LOWORD(w), HIWORD(w));
      return 0;
    case WM_TIMER:
      if (w == kTimer) tick();
      return 0;
    case WM_DROPFILES:
      dropFiles(w);
      return 0;
    case WM_CLOSE:
      // During a run the window stays open and the run is asked to stop. closeAsked_ makes
      // finish() destroy the window once the run has ended.
      if (run_) {
        closeAsked_ = true;
        run_->stop();
        return 0;
      }
      ::DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      // Tells the destructor that the window is gone. The quit message then ends the program's
      // message loop.
      window_ = nullptr;
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window_, message, w, l);
  }
}

void TMatchF::command(int id, int code) {
  switch (id) {
    case kBrowseList:
      chooseList();
      break;
    case kSheet:
      // Combo boxes also report focus changes and the list opening, so only a changed selection
      // counts. CB_SETCURSEL sends no such notification, so selections made by the code do not
      // come back here.
      if (code == CBN_SELCHANGE) {
        const auto name = varnolt::FileNameFromWide(Text(control(kListName)));
        if (name) {
          preview_ = matchwindow::PreviewList(
              *name, varnolt::Utf8FromWide(ComboText(control(kSheet))));
          showPreview();
        }
      }
      break;
    case kAddFiles:
      addReferenceFiles();
      break;
    case kAddFolder:
      addReferenceFolder();
      break;
    case kRemove: {
      const auto at = ::SendMessageW(control(kReferences), LB_GETCURSEL, 0, 0);
      if (at != LB_ERR) {
        ::SendMessageW(control(kReferences), LB_DELETESTRING, at, 0);
      }
      break;
    }
    case kOutputKind:
      if (code == CBN_SELCHANGE) proposeOutput();
      break;
    case kDirection:
      if (code == CBN_SELCHANGE) {
        // The direction changes what the column boxes mean as well as the proposed name, so both
        // are made anew.
        showColumns();
        proposeOutput();
      }
      break;
    case kBrowseOutput:
      chooseOutput();
      break;
    case kRun:
      start();
      break;
    case kStop:
      // This only asks. The buttons change back in finish(), after tick() has seen the run
      // finished.
      if (run_) run_->stop();
      break;
    case kOpenOutput:
      ::ShellExecuteW(window_, L"open", Text(control(kOutputName)).c_str(),
                      nullptr, nullptr, SW_SHOWNORMAL);
      break;
    case kOpenFolder: {
      const std::wstring output = Text(control(kOutputName));
      // Cuts at the last separator of either kind: C:\out\a.xlsx gives C:\out.
      const std::wstring folder = output.substr(0, output.find_last_of(L"\\/"));
      ::ShellExecuteW(window_, L"open", folder.c_str(), nullptr, nullptr,
                      SW_SHOWNORMAL);
      break;
    }
    default:
      break;
  }
}

void TMatchF::error(const std::wstring& text) {
  dialogs_->showMessage(window_, Wide(matchwindow::kCaption), text, false);
}

void TMatchF::setList(const std::wstring& path) {
  ::SetWindowTextW(control(kListName), path.c_str());
  const auto name = varnolt::FileNameFromWide(path);
  // A name that the file-name encoding cannot hold stays visible in the field, but the preview of
  // the previous list is cleared and no output is proposed from it.
  if (!name) {
    preview_ = {};
    showPreview();
    error(Wide(varnolt::msg::UnrepresentableName(varnolt::Utf8FromWide(path))));
    return;
  }
  preview_ = matchwindow::PreviewList(*name);
  showPreview();
  proposeOutput();
  // Shown last because the box is modal: the preview and the proposed output are already in place
  // behind it. A list that gave an error still gets its proposal.
  if (!preview_.error.empty()) error(Wide(preview_.error));
}

void TMatchF::showPreview() {
  HWND sheet = control(kSheet);
  ::SendMessageW(sheet, CB_RESETCONTENT, 0, 0);
  // The box gets the sheets of the new list. Without any it stays empty, and start() then passes
  // an empty sheet name. It can be used only when there are at least two sheets to choose from.
  for (const auto& name : preview_.sheets) {
    ::SendMessageW(sheet, CB_ADDSTRING, 0,
                   reinterpret_cast<LPARAM>(Wide(name).c_str()));
  }
  ::SendMessageW(sheet, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(Wide(preview_.sheet).c_str()));
  ::EnableWindow(sheet, preview_.sheets.size() > 1 ? TRUE : FALSE);
  HWND table = control(kPreview);
  ListView_DeleteAllItems(table);
  std::vector<std::wstring> titles;
  for (const auto& column : preview_.columns) titles.push_back(Wide(column));
  SetColumns(table, titles, 100);
  for (std::size_t r = 0; r < preview_.rows.size(); ++r) {
    const auto& row = preview_.rows[r];
    // Counts by the titles and not by the row's cells: a shorter row is filled up with empty
    // cells, and cells beyond the last title are not shown.
    for (std::size_t c = 0; c < titles.size(); ++c) {
      SetCell(table, static_cast<int>(r), static_cast<int>(c),
              c < row.size() ? Wide(row[c]) : std::wstring());
    }
  }
  showColumns();
}

bool TMatchF::reverse() const {
  // Index 1 is the second entry added in createControls(). No selection gives CB_ERR and so counts
  // as addresses to points.
  return ::SendMessageW(control(kDirection), CB_GETCURSEL, 0, 0) == 1;
}

// The columns a run reads: the address's, up to three joined; or from
// points, the latitude's and the longitude's.
void TMatchF::showColumns() {
  const bool points = reverse();
  ::SetWindowTextW(control(kAddressLabel),
                   points ? L"緯度・経度の列" : L"住所の列 (順につなぐ)");
  const std::array<Id, 3> address = {kAddress1, kAddress2, kAddress3};
  for (std::size_t i = 0; i < address.size(); ++i) {
    HWND box = control(address[i]);
    ::SendMessageW(box, CB_RESETCONTENT, 0, 0);
    // The first address box has no such entry, as does no box when points are read, so in those
    // the entry index equals the column index.
    if (i > 0 && !points) {
      ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kNone));
    }
    for (const auto& column : preview_.columns) {
      ::SendMessageW(box, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(Wide(column).c_str()));
    }
    // Entry 0 is (なし) in the second and third address boxes and the list's first column in the
    // others. The maximum below turns a negative column index into that first column, while a
    // latColumn of 2 selects the third.
    int chosen = 0;
    if (points && i < 2) {
      chosen = std::max(i == 0 ? preview_.latColumn : preview_.lonColumn, 0);
    } else if (!points && i == 0) {
      chosen = std::max(preview_.addressColumn, 0);
    }
    ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
  }
  ::ShowWindow(control(kAddress3), points ? SW_HIDE : SW_SHOW);
}

void TMatchF::proposeOutput() {
  const auto name = varnolt::FileNameFromWide(Text(control(kListName)));
  // Without a usable list name the output field keeps its text. Otherwise the proposal replaces
  // whatever stands there, a name the user typed included.
  if (!name || name->empty()) return;
  const auto at = ::SendMessageW(control(kOutputKind), CB_GETCURSEL, 0, 0);
  const auto choices = matchwindow::OutputChoices();
  // No selection gives CB_ERR, which is -1, and the clamp turns it into the first choice. This
  // needs OutputChoices() to hold at least one entry.
  const auto& choice = choices[static_cast<std::size_t>(
      std::clamp<LRESULT>(at, 0, static_cast<LRESULT>(choices.size()) - 1))];
  ::SetWindowTextW(
      control(kOutputName),
      WideFromName(matchwindow::ProposedOutput(*name, choice.kind, reverse()))
          .c_str());
}

void TMatchF::chooseList() {
  Win32FileDialogRequest request;
  // The request only views this text, so the string must outlive the call of choose(). Being
  // static, it is built once.
  static const std::wstring filter =
      Filter({{L"住所の一覧 (*.xlsx;*.csv)", L"*.XLSX;*.XLSM;*.CSV"},
              {L"すべてのファイル (*.*)", L"*.*"}});
  request.filter = filter;
  request.selectedFile = Text(control(kListName));
  if (const auto chosen = dialogs_->choose(window_, request)) {
    if (!chosen->empty()) setList(chosen->front());
  }
}

void TMatchF::addReference(const std::wstring& path) {
  HWND list = control(kReferences);
  // Keeps the list free of duplicates, whether a path comes from a dialog, a drop or the
  // remembered folder. The search ignores case, so C:\A.zip and c:\a.ZIP count as one.
  if (::SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(path.c_str())) != LB_ERR) {
    return;
  }
  ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path.c_str()));
}

void TMatchF::addReferenceFiles() {
  Win32FileDialogRequest request;
  request.multiple = true;
  static const std::wstring filter = Filter(
      {{L"位置参照情報・レジストリ・レイヤー", L"*.ZIP;*.CSV;*.GPKG;*.SHP"},
       {L"すべてのファイル (*.*)", L"*.*"}});
  request.filter = filter;
  request.directory =
      WideFromName(matchwindow::RememberedReferenceFolder(settingsFile_));
  if (const auto chosen = dialogs_->choose(window_, request)) {
    for (const auto& file : *chosen) addReference(file);
  }
}

void TMatchF::addReferenceFolder() {
  Win32FileDialogRequest request;
  request.folder = true;
  request.directory =
      WideFromName(matchwindow::RememberedReferenceFolder(settingsFile_));
  if (const auto chosen = dialogs_->choose(window_, request)) {
    if (!chosen->empty()) addReference(chosen->front());
  }
}

void TMatchF::chooseOutput() {
  Win32FileDialogRequest request;
  request.save = true;
  static const std::wstring filter =
      Filter({{L"Excel ブック (*.xlsx)", L"*.XLSX"},
              {L"CSV (*.csv)", L"*.CSV"},
              {L"GeoPackage (*.gpkg)", L"*.GPKG"},
              {L"シェープファイル (*.shp)", L"*.SHP"}});
  request.filter = filter;
  request.defaultExt = L"xlsx";
  request.selectedFile = Text(control(kOutputName));
  if (const auto chosen = dialogs_->choose(window_, request)) {
    if (chosen->empty()) return;
    ::SetWindowTextW(control(kOutputName), chosen->front().c_str());
    // Keeps the kind box in step with the chosen file's extension; one that matches no kind leaves
    // the box alone. CB_SETCURSEL sends no CBN_SELCHANGE, so proposeOutput() does not run and
    // overwrite the name just chosen.
    if (const auto kind =
            matchwindow::OutputKindOf(varnolt::Utf8FromWide(chosen->front()))) {
      const auto choices = matchwindow::OutputChoices();
      for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].kind == *kind) {
          ::SendMessageW(control(kOutputKind), CB_SETCURSEL, i, 0);
        }
      }
    }
  }
}

void TMatchF::start() {
  if (run_) return;
  matchwindow::MatchRequest request;
  // The order is fixed: the list, the output, then the references. With two references bytes gets
  // four entries, of which the last two become request.references.
  std::vector<std::wstring> names = {Text(control(kListName)),
                                     Text(control(kOutputName))};
  HWND references = control(kReferences);
  const auto count = ::SendMessageW(references, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const auto length = ::SendMessageW(references, LB_GETTEXTLEN, i, 0);
    std::wstring text(static_cast<std::size_t>(std::max<LRESULT>(length, 0)),
                      L'\0');
    ::SendMessageW(references, LB_GETTEXT, i,
                   reinterpret_cast<LPARAM>(text.data()));
    names.push_back(text);
  }
  std::vector<std::string> bytes;
  // All names are converted before any control changes or anything is remembered, so a name that
  // cannot be held leaves the window as it was, ready for another try.
  for (const auto& name : names) {
    const auto converted = varnolt::FileNameFromWide(name);
    if (!converted) {
      error(
          Wide(varnolt::msg::UnrepresentableName(varnolt::Utf8FromWide(name))));
      return;
    }
    bytes.push_back(*converted);
  }
  request.list = bytes[0];
  request.output = bytes[1];
  request.references.assign(bytes.begin() + 2, bytes.end());
  request.sheet = varnolt::Utf8FromWide(ComboText(control(kSheet)));
  request.reverse = reverse();
  if (request.reverse) {
    request.latColumn = varnolt::Utf8FromWide(ComboText(control(kAddress1)));
    request.lonColumn = varnolt::Utf8FromWide(ComboText(control(kAddress2)));
  } else {
    for (const Id id : {kAddress1, kAddress2, kAddress3}) {
      const std::wstring column = ComboText(control(id));
      // Unused boxes are skipped and the rest keep the order of the boxes, which is the order in
      // which the columns are joined.
      if (!column.empty() && column != kNone) {
        request.addressColumns.push_back(varnolt::Utf8FromWide(column));
      }
    }
  }
  // The folder of the first reference is what the constructor adds and the reference dialogs open
  // at next time. This has to come before the request is moved into the run below.
  if (!request.references.empty()) {
    matchwindow::RememberReferenceFolder(
        settingsFile_, matchwindow::FolderOf(request.references.front()));
  }
  ::EnableWindow(control(kRun), FALSE);
  ::EnableWindow(control(kStop), TRUE);
  ::EnableWindow(control(kOpenOutput), FALSE);
  ::EnableWindow(control(kOpenFolder), FALSE);
  ::SendMessageW(control(kProgress), PBM_SETPOS, 0, 0);
  ::SetWindowTextW(control(kStatus), L"参照を読んでいます...");
  run_ = std::make_unique<matchwindow::BackgroundMatch>(std::move(request));
  ::SetTimer(window_, kTimer, 50, nullptr);
}

void TMatchF::tick() {
  // KillTimer does not take back a WM_TIMER already in the queue, so a tick can arrive after
  // finish() has cleared run_.
  if (!run_) return;
  if (!run_->finished()) {
    // The bar runs from 0 to 1000, so a fraction of 0.25 sets it to 250. Until the first row is
    // counted, the text start() wrote about reading the references stays.
    const auto [fraction, rows] = run_->progress();
    ::SendMessageW(control(kProgress), PBM_SETPOS,
                   static_cast<WPARAM>(fraction * 1000), 0);
    if (rows > 0) {
      ::SetWindowTextW(control(kStatus),
                       (std::to_wstring(rows) + L" 行").c_str());
    }
    return;
  }
  finish();
}

void TMatchF::finish() {
  ::KillTimer(window_, kTimer);
  // The result is taken over before reset() destroys its owner. run_ is cleared before any message
  // box opens, because the box lets messages through and those must not meet a run that is over.
  result_ = run_->result();
  run_.reset();
  ::EnableWindow(control(kRun), TRUE);
  ::EnableWindow(control(kStop), FALSE);
  // The user has already asked to close, so no outcome is shown, not even a failure's.
  // DestroyWindow takes the controls with it, hence the return.
  if (closeAsked_) {
    ::DestroyWindow(window_);
    return;
  }
  // Tested before success, so a stop gives a status line and no error box.
  if (result_.stopped) {
    ::SendMessageW(control(kProgress), PBM_SETPOS, 0, 0);
    ::SetWindowTextW(control(kStatus), L"中止しました。出力は元のままです。");
    return;
  }
  if (!result_.succeeded) {
    ::SendMessageW(control(kProgress), PBM_SETPOS, 0, 0);
    ::SetWindowTextW(control(kStatus), L"");
    error(Wide(result_.error));
    return;
  }
  ::SendMessageW(control(kProgress), PBM_SETPOS, 1000, 0);
  const auto& s = result_.summary;
  ::SetWindowTextW(control(kStatus), (std::to_wstring(s.rows) + L" 行 (列「" +
                                      Wide(s.addressColumn) + L"」)")
                                         .c_str());
  HWND table = control(kNotPlaced);
  ListView_DeleteAllItems(table);
  for (std::size_t i = 0; i < s.notPlaced.size(); ++i) {
    const auto& row = s.notPlaced[i];
    const int r = static_cast<int>(i);
    // Column 0 comes first because it inserts the row that the next two calls write into.
    SetCell(table, r, 0, std::to_wstring(row.line));
    SetCell(table, r, 1, Wide(row.address));
    SetCell(table, r, 2, Wide(matchwindow::ReasonOf(row)));
  }
  ::InvalidateRect(control(kChart), nullptr, TRUE);
  ::InvalidateRect(control(kMap), nullptr, TRUE);
  ::EnableWindow(control(kOpenOutput), TRUE);
  ::EnableWindow(control(kOpenFolder), TRUE);
  // The box comes after the table is filled, the panels are marked for repainting and the buttons
  // are enabled, so the results are in place while it is open. The warnings stand one to a line.
  if (!s.warnings.empty()) {
    std::wstring text;
    for (const auto& warning : s.warnings) {
      if (!text.empty()) text += L"\n";
      text += Wide(warning);
    }
    dialogs_->showMessage(window_, Wide(matchwindow::kCaption), text, true);
  }
}

void TMatchF::paintChart(HWND chart, HDC dc) {
  if (!result_.succeeded) return;
  RECT area;
  ::GetClientRect(chart, &area);
  // The old font is selected back at the end, since font_ must not stay in a device context that
  // goes back to the system.
  HGDIOBJ previous = ::SelectObject(dc, font_);
  ::SetBkMode(dc, TRANSPARENT);
  const auto bars = matchwindow::LevelBars(result_.summary);
  // The bars share the height evenly but get at least 16 pixels each: 8 bars in a height of 176
  // get 22, while 20 bars would get 8 and are raised to 16. The inner maximum avoids dividing by
  // zero when there are no bars.
  const int row =
      std::max(16, static_cast<int>(area.bottom) /
                       static_cast<int>(std::max<std::size_t>(bars.size(), 1)));
  const int labelWidth = 110;
  // Keeps 90 pixels free to the right of the longest bar for its count. In a width of 426 this
  // leaves 426 - 110 - 90 = 226, so a share of 0.5 gives a bar of 113.
  const int space = area.right - labelWidth - 90;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const auto& bar = bars[i];
    const int y = static_cast<int>(i) * row;
    RECT label{4, y, labelWidth - 8, y + row};
    const std::wstring text = Wide(bar.label);
    ::DrawTextW(dc, text.c_str(), -1, &label,
                DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    // Even a share of zero gets one pixel, so the row still shows where its bar starts.
    const int length = std::max(1, static_cast<int>(space * bar.share));
    RECT fill{labelWidth, y + 3, labelWidth + length, y + row - 3};
    HBRUSH brush = ::CreateSolidBrush(bar.level >= 3   ? RGB(60, 150, 80)
                                      : bar.level >= 1 ? RGB(220, 160, 40)
                                                       : RGB(200, 60, 60));
    ::FillRect(dc, &fill, brush);
    ::DeleteObject(brush);
    RECT count{labelWidth + length + 4, y, area.right, y + row};
    const std::wstring number = std::to_wstring(bar.count);
    ::DrawTextW(dc, number.c_str(), -1, &count,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
  ::SelectObject(dc, previous);
}

void TMatchF::paintMap(HWND map, HDC dc) {
  RECT area;
  ::GetClientRect(map, &area);
  // Filled before the result is tested, so the panel has its background even when there is nothing
  // to draw on it.
  HBRUSH sea = ::CreateSolidBrush(RGB(235, 242, 248));
  ::FillRect(dc, &area, sea);
  ::DeleteObject(sea);
  if (!result_.succeeded) return;
  const matchwindow::MapFrame frame(result_.summary, area.right, area.bottom);
  if (frame.empty()) return;
  HBRUSH town = ::CreateSolidBrush(RGB(185, 185, 185));
  // The towns go first so that the placed points drawn later lie on top of them.
  for (const auto& p : result_.summary.townPoints) {
    const auto [x, y] = frame.pixel(p.lat, p.lon);
    // FillRect leaves out the right and bottom edges, so this dot is 3 by 3 pixels with (x, y) in
    // the middle; the placed points' dots are 5 by 5.
    RECT dot{x - 1, y - 1, x + 2, y + 2};
    ::FillRect(dc, &dot, town);
  }
  ::DeleteObject(town);
  // Levels from 4 up use the first brush and lower ones the second, whereas the chart changes
  // colour at 3 and at 1. The legend below repeats these colours as numbers, so a change here must
  // be made there too.
  HBRUSH fine = ::CreateSolidBrush(RGB(30, 110, 200));
  HBRUSH coarse = ::CreateSolidBrush(RGB(220, 140, 30));
  for (const auto& p : result_.summary.placed) {
    const auto [x, y] = frame.pixel(p.lat, p.lon);
    RECT dot{x - 2, y - 2, x + 3, y + 3};
    ::FillRect(dc, &dot, p.level >= 4 ? fine : coarse);
  }
  ::DeleteObject(fine);
  ::DeleteObject(coarse);
  // The legend: each kind of point beside its words.
  HGDIOBJ previous = ::SelectObject(dc, font_);
  ::SetBkMode(dc, TRANSPARENT);
  int x = 6;
  const std::pair<COLORREF, const wchar_t*> legend[] = {
      {RGB(30, 110, 200), L"街区・住居まで"},
      {RGB(220, 140, 30), L"大字・町丁目まで"},
      {RGB(185, 185, 185), L"参照の町"}};
  for (const auto& [colour, words] : legend) {
    HBRUSH brush = ::CreateSolidBrush(colour);
    RECT box{x, 8, x + 8, 16};
    ::FillRect(dc, &box, brush);
    ::DeleteObject(brush);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, words, lstrlenW(words), &size);
    RECT text{x + 12, 2, x + 16 + size.cx, 22};
    ::DrawTextW(dc, words, -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    // The words start 12 pixels after x, so the step of 28 leaves 16 between entries: words 60
    // wide at x = 6 end at 78 and the next box starts at 94.
    x += size.cx + 28;
  }
  ::SelectObject(dc, previous);
}

// A list dropped is the list; archives, folders and layers are
// references.
void TMatchF::dropFiles(WPARAM drop) {
  auto* handle = reinterpret_cast<HDROP>(drop);
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = ::DragQueryFileW(handle, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // This length leaves out the ending NUL, but the buffer size in the next call must count it,
    // hence length + 1. The NUL lands on the string's own terminator.
    const UINT length = ::DragQueryFileW(handle, i, nullptr, 0);
    std::wstring name(length, L'\0');
    ::DragQueryFileW(handle, i, name.data(), length + 1);
    const auto bytes = varnolt::FileNameFromWide(name);
    // When several lists are dropped, each replaces the one before and the last stays. A name that
    // cannot be converted goes to the references, where start() refuses it with a message.
    if (bytes && matchwindow::LooksLikeAddressList(*bytes)) {
      setList(name);
    } else {
      addReference(name);
    }
  }
  ::DragFinish(handle);
}
