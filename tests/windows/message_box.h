// Reading an error box of another process the way a person sees it: its caption,
// its text, its buttons and the colour of its icon; and dismissing it.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorbelune::test {

struct MessageBoxView {
  HWND window = nullptr;
  std::string caption;
  std::string body;
  std::vector<std::string> buttons;
  // The share of the icon's pixels that are a strong red, as in the error
  // (stop) icon; 0 without an icon.
  double redIconShare = 0;
};

// The first message box that the process `processId` shows, once it is on the
// screen; nothing if none appears within `patience`.
std::optional<MessageBoxView> waitForMessageBox(DWORD processId,
                                                std::chrono::milliseconds patience = std::chrono::seconds(20));

enum class Dismissal { okButton, closeButton, escapeKey };

void dismiss(const MessageBoxView& box, Dismissal how);

struct BoxOutcome {
  std::optional<MessageBoxView> box;
  std::optional<DWORD> exitStatus;
};

// Starts `program` (arguments from the name it is started under), reads the
// first box it shows, dismisses it, and waits for the program to end.
BoxOutcome runUntilBoxDismissed(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                Dismissal how = Dismissal::okButton);

// A test failure unless the outcome is the launcher's error box, captioned with
// the product name, showing `body`, with one OK button and the error icon,
// followed by exit status 1.
void expectErrorBox(const BoxOutcome& outcome, const std::string& body, const std::string& context);

}  // namespace vorbelune::test
