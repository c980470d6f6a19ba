#include "support.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "launch/command_line.h"
#include "platform/win32/utf16.h"

namespace vorbelune::test {
namespace {

constexpr const wchar_t* appPathKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

}  // namespace

std::filesystem::path ownFolder() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return std::filesystem::path(path).parent_path();
}

std::string utf8(const std::filesystem::path& path) { return toUtf8(path.wstring()); }

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string tokenIn(const std::string& page) {
  std::smatch match;
  if (!std::regex_search(page, match, std::regex(R"re(window\.ZARN_TOKEN="([0-9a-f]{32})")re"))) return "";
  return match[1];
}

int appWindowPort(const std::string& command) {
  std::smatch match;
  if (!std::regex_search(command, match, std::regex(R"(--app=http://127\.0\.0\.1:(\d+)/ )"))) return 0;
  return std::stoi(match[1]);
}

ScratchFolder::ScratchFolder(const std::string& name) : path_(*toUtf16(base_ / name)) {
  std::filesystem::create_directories(path_);
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::filesystem::path& path)
    : old_(std::filesystem::current_path()) {
  std::filesystem::current_path(path);
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() { std::filesystem::current_path(old_); }

RegisteredEdge::RegisteredEdge() {
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, appPathKey);
  RegDeleteKeyW(HKEY_CURRENT_USER, appPathKey);
}

RegisteredEdge::~RegisteredEdge() {
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, appPathKey);
  RegDeleteKeyW(HKEY_CURRENT_USER, appPathKey);
}

void RegisteredEdge::set(HKEY root, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, appPathKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("can't create the App Paths key");
  }
  const LSTATUS written = RegSetValueExW(key, nullptr, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  if (written != ERROR_SUCCESS) throw std::runtime_error("can't set the App Paths value");
}

void RegisteredEdge::set(HKEY root, const std::wstring& text) {
  set(root, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void placeStandIn(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::copy_file(ownFolder() / "stand_in.exe", path, std::filesystem::copy_options::overwrite_existing);
}

std::optional<std::vector<std::string>> standInRecord(const std::filesystem::path& program,
                                                      std::chrono::milliseconds patience) {
  const std::filesystem::path record = program.wstring() + L".record";
  const auto until = std::chrono::steady_clock::now() + patience;
  while (!std::filesystem::exists(record)) {
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::ifstream in(record, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& arguments)
    : Child(program, *toUtf16(commandLine(arguments))) {}

Child::Child(const std::filesystem::path& program, std::wstring_view given) {
  std::wstring command_line(given);  // CreateProcessW may write into it
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION information = {};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      nullptr, nullptr, &startup, &information)) {
    throw std::runtime_error("can't start " + utf8(program));
  }
  CloseHandle(information.hThread);
  process_ = information.hProcess;
  id_ = information.dwProcessId;
}

Child::~Child() {
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
  CloseHandle(process_);
}

std::optional<DWORD> Child::exitStatus(std::chrono::milliseconds patience) {
  if (WaitForSingleObject(process_, static_cast<DWORD>(patience.count())) != WAIT_OBJECT_0) return std::nullopt;
  DWORD status = 0;
  GetExitCodeProcess(process_, &status);
  return status;
}

}  // namespace vorbelune::test
