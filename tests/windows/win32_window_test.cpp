// The Win32 window with its dialogs answered by the test: what the browse
// buttons put into the fields, and what a run shows when it ends.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "DialogSeams.h"
#include "VarnoltU.h"
#include "WindowController.h"

namespace {

class ScriptedDialogs : public Win32Dialogs {
 public:
  std::optional<std::vector<std::wstring>> choose(
      HWND /*owner*/, const Win32FileDialogRequest& request) override {
    requests.push_back(request);
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void showMessage(HWND /*owner*/, const std::wstring& caption,
                   const std::wstring& text, bool warning) override {
    messages.push_back({caption, text, warning});
  }

  struct Message {
    std::wstring caption;
    std::wstring text;
    bool warning;
  };
  std::deque<std::optional<std::vector<std::wstring>>> answers;
  std::vector<Win32FileDialogRequest> requests;
  std::vector<Message> messages;
};

int IdOf(window::ControlId id) {
  for (const auto& spec : window::MainControls()) {
    if (spec.id == id) return spec.commandId;
  }
  return 0;
}

std::wstring TextOf(HWND window, window::ControlId id) {
  wchar_t text[1024] = {};
  ::GetDlgItemTextW(window, IdOf(id), text, 1024);
  return text;
}

void Click(HWND window, window::ControlId id) {
  ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(IdOf(id), BN_CLICKED), 0);
}

TEST(Win32WindowTest, TheBrowseButtonsFillTheFieldsFromTheDialogs) {
  auto dialogs = std::make_shared<ScriptedDialogs>();
  dialogs->answers = {
      std::vector<std::wstring>{L"C:\\d\\a.csv", L"C:\\d\\b b.zip"},
      std::vector<std::wstring>{L"C:\\d\\out.gpkg"}, std::nullopt};
  TVarnoltF main(::GetModuleHandleW(nullptr), dialogs);
  ASSERT_NE(main.handle(), nullptr);

  Click(main.handle(), window::ControlId::Button1);
  EXPECT_EQ(TextOf(main.handle(), window::ControlId::InName),
            L"\"C:\\d\\a.csv\" \"C:\\d\\b b.zip\"");
  Click(main.handle(), window::ControlId::Button2);
  EXPECT_EQ(TextOf(main.handle(), window::ControlId::OutName),
            L"C:\\d\\out.gpkg");
  // A cancelled dialog leaves the field as it was.
  Click(main.handle(), window::ControlId::Button2);
  EXPECT_EQ(TextOf(main.handle(), window::ControlId::OutName),
            L"C:\\d\\out.gpkg");

  ASSERT_EQ(dialogs->requests.size(), 3U);
  EXPECT_TRUE(dialogs->requests[0].multiple);
  EXPECT_FALSE(dialogs->requests[0].save);
  EXPECT_TRUE(dialogs->requests[1].save);
  EXPECT_EQ(std::wstring(dialogs->requests[1].defaultExt), L"shp");
  // Each dialog opens at the name chosen in it the last time.
  EXPECT_EQ(dialogs->requests[2].selectedFile, L"C:\\d\\out.gpkg");
  EXPECT_TRUE(dialogs->messages.empty());
}

TEST(Win32WindowTest, AFailedRunShowsItsErrorAndTheWindowStays) {
  auto dialogs = std::make_shared<ScriptedDialogs>();
  TVarnoltF main(::GetModuleHandleW(nullptr), dialogs);
  ASSERT_NE(main.handle(), nullptr);
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = temp;
  ::SetDlgItemTextW(main.handle(), IdOf(window::ControlId::InName),
                    (folder + L"varnolt-missing.csv").c_str());
  ::SetDlgItemTextW(main.handle(), IdOf(window::ControlId::OutName),
                    (folder + L"varnolt-out").c_str());
  Click(main.handle(), window::ControlId::Button3);
  ASSERT_EQ(dialogs->messages.size(), 1U);
  EXPECT_FALSE(dialogs->messages[0].warning);
  EXPECT_FALSE(dialogs->messages[0].text.empty());
  EXPECT_NE(dialogs->messages[0].text.find(L"varnolt-missing.csv"),
            std::wstring::npos);
  EXPECT_TRUE(::IsWindow(main.handle()));
  EXPECT_TRUE(::IsWindowEnabled(main.handle()));
}

}  // namespace
