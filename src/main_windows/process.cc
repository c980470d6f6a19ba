#include "main_windows/process.h"

#include <windows.h>

#include <array>
#include <memory>

#include "launch/command_line.h"
#include "platform/win32/system_message.h"
#include "platform/win32/utf16.h"

namespace vorbelune {
namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The null device, opened so that a child can inherit it; only the handle list
// below decides which child does.
UniqueHandle openNull(DWORD access) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  const HANDLE handle = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
    DeleteProcThreadAttributeList(list);
    delete[] reinterpret_cast<char*>(list);
  }
};
using AttributeList = std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, AttributeListDeleter>;

// An attribute list that limits inheritance to `handles`; empty on failure.
AttributeList inheritOnly(std::array<HANDLE, 3>& handles) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  auto* storage = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(new char[size]);
  if (!InitializeProcThreadAttributeList(storage, 1, 0, &size)) {
    delete[] reinterpret_cast<char*>(storage);
    return nullptr;
  }
  AttributeList list(storage);
  if (!UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                 sizeof(HANDLE) * handles.size(), nullptr, nullptr)) {
    return nullptr;
  }
  return list;
}

}  // namespace

StartOutcome startWatched(const std::string& program, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds watch) {
  const auto not_started = [](std::string error) {
    StartOutcome outcome;
    outcome.kind = StartOutcome::Kind::notStarted;
    outcome.error = std::move(error);
    return outcome;
  };
  const auto refused = [&](DWORD code) { return not_started("fork/exec " + program + ": " + systemMessage(code)); };
  const auto no_null = [&] { return not_started("open NUL: " + systemMessage(GetLastError())); };

  const UniqueHandle input = openNull(GENERIC_READ);
  if (!input) return no_null();
  const UniqueHandle output = openNull(GENERIC_WRITE);
  if (!output) return no_null();
  const UniqueHandle error = openNull(GENERIC_WRITE);
  if (!error) return no_null();

  const std::optional<std::wstring> application = toUtf16(program);
  std::optional<std::wstring> command_line = toUtf16(commandLine(arguments));
  if (!application || !command_line) return refused(ERROR_INVALID_PARAMETER);

  std::array<HANDLE, 3> standard = {input.get(), output.get(), error.get()};
  const AttributeList attributes = inheritOnly(standard);
  if (!attributes) return refused(GetLastError());

  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = output.get();
  startup.StartupInfo.hStdError = error.get();
  startup.lpAttributeList = attributes.get();

  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(application->c_str(), command_line->data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                      &process)) {
    return refused(GetLastError());
  }
  CloseHandle(process.hThread);
  const UniqueHandle browser(process.hProcess);
  if (WaitForSingleObject(browser.get(), static_cast<DWORD>(watch.count())) != WAIT_OBJECT_0) return StartOutcome{};
  DWORD status = 0;
  if (!GetExitCodeProcess(browser.get(), &status)) return StartOutcome{};
  return endedWithin(status, 0, "");
}

}  // namespace vorbelune
