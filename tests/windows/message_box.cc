#include "message_box.h"

#include <gtest/gtest.h>

#include <thread>

#include "support.h"

#include "platform/win32/utf16.h"

namespace vorbelune::test {
namespace {

std::wstring className(HWND window) {
  wchar_t name[64];
  return std::wstring(name, static_cast<std::size_t>(GetClassNameW(window, name, 64)));
}

std::string text(HWND window) {
  std::wstring value(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  value.resize(static_cast<std::size_t>(GetWindowTextW(window, value.data(), static_cast<int>(value.size()))));
  return toUtf8(value);
}

struct Search {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK ownedDialog(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && className(window) == L"#32770" && IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

double redShare(HWND icon) {
  RECT area;
  GetWindowRect(icon, &area);
  const HDC screen = GetDC(nullptr);
  int red = 0;
  int all = 0;
  for (LONG y = area.top; y < area.bottom; ++y) {
    for (LONG x = area.left; x < area.right; ++x) {
      const COLORREF colour = GetPixel(screen, x, y);
      ++all;
      if (GetRValue(colour) > 150 && GetGValue(colour) < 110 && GetBValue(colour) < 110) ++red;
    }
  }
  ReleaseDC(nullptr, screen);
  return all == 0 ? 0 : static_cast<double>(red) / all;
}

}  // namespace

std::optional<MessageBoxView> waitForMessageBox(DWORD processId, std::chrono::milliseconds patience) {
  const auto until = std::chrono::steady_clock::now() + patience;
  Search search = {processId, nullptr};
  for (;;) {
    EnumWindows(ownedDialog, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) break;
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Let the box finish painting before its icon is looked at.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  MessageBoxView view;
  view.window = search.found;
  view.caption = text(search.found);
  for (HWND child = GetWindow(search.found, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    const std::wstring kind = className(child);
    if (kind == L"Button") {
      view.buttons.push_back(text(child));
    } else if (kind == L"Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      view.redIconShare = redShare(child);
    } else if (kind == L"Static") {
      view.body += text(child);
    }
  }
  return view;
}

void dismiss(const MessageBoxView& box, Dismissal how) {
  switch (how) {
    case Dismissal::okButton: PostMessageW(GetDlgItem(box.window, IDOK), BM_CLICK, 0, 0); break;
    case Dismissal::closeButton: PostMessageW(box.window, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    case Dismissal::escapeKey:
      // Keys go to the control with the focus, the box's only button.
      PostMessageW(GetDlgItem(box.window, IDOK), WM_KEYDOWN, VK_ESCAPE, 0);
      PostMessageW(GetDlgItem(box.window, IDOK), WM_KEYUP, VK_ESCAPE, 0);
      break;
  }
}

BoxOutcome runUntilBoxDismissed(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                Dismissal how) {
  Child child(program, arguments);
  BoxOutcome outcome;
  outcome.box = waitForMessageBox(child.id());
  if (outcome.box) dismiss(*outcome.box, how);
  outcome.exitStatus = child.exitStatus(std::chrono::seconds(20));
  return outcome;
}

void expectErrorBox(const BoxOutcome& outcome, const std::string& body, const std::string& context) {
  ASSERT_TRUE(outcome.box) << context << ": no box appeared";
  EXPECT_EQ(outcome.box->caption, "Vorbelune") << context;
  EXPECT_EQ(outcome.box->body, body) << context;
  EXPECT_EQ(outcome.box->buttons, std::vector<std::string>{"OK"}) << context;
  EXPECT_GT(outcome.box->redIconShare, 0.25) << context << ": the icon is not the red error icon";
  EXPECT_EQ(outcome.exitStatus, 1u) << context;
}

}  // namespace vorbelune::test
