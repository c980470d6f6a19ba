// The platform on Windows: the wide-character file API with extended-length
// paths, the environment, the clock, the system's random source and its table
// of TCP sockets.
#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>

#include "platform/extended_path.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/win32/socket_table.h"
#include "platform/win32/system_message.h"
#include "platform/win32/utf16.h"

namespace vorbelune {
namespace {

Error errorFromCode(DWORD code, std::string_view operation, std::string_view path) {
  Error error;
  // A missing backups folder answers "path not found", a share that is gone
  // "network path not found": both mean that nothing is there.
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH) {
    error.kind = Error::Kind::notFound;
  }
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) error.kind = Error::Kind::alreadyExists;
  error.text = std::string(operation) + " " + std::string(path) + ": " + systemMessage(code);
  return error;
}

// The owner that a row of the TCP tables names when it names none: Windows for
// a connection that is closing, Wine for every listener.
constexpr std::uint64_t noProcess = 0;

Error lastError(std::string_view operation, std::string_view path) {
  return errorFromCode(GetLastError(), operation, path);
}

// An absolute path that the system resolves as it would any other, without
// the 260-character limit; nothing when the path has no UTF-16 form.
std::optional<std::wstring> apiPath(const std::string& path) {
  if (std::optional<std::string> extended = extendedLengthPath(path)) return toUtf16(*extended);
  std::optional<std::wstring> relative = toUtf16(path);
  if (!relative) return std::nullopt;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(relative->c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return relative;  // left to the system, which will say what is wrong
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  const std::string absolute = toUtf8(full);
  return toUtf16(extendedLengthPath(absolute).value_or(absolute));
}

// What every file operation does first; the error for a path with no UTF-16 form.
Error unusablePath(std::string_view operation, std::string_view path) {
  return errorFromCode(ERROR_INVALID_NAME, operation, path);
}

// Others may go on writing, renaming or deleting while we read.
constexpr DWORD shareEverything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Reads what is left of the open file `handle` into `contents`, and closes it.
MaybeError readAll(HANDLE handle, std::string_view path, std::string* contents) {
  contents->clear();
  LARGE_INTEGER size;
  if (GetFileSizeEx(handle, &size) && size.QuadPart > 0) contents->reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
      const Error error = lastError("read", path);
      CloseHandle(handle);
      return error;
    }
    if (got == 0) break;
    contents->append(buffer, got);
  }
  CloseHandle(handle);
  return std::nullopt;
}

class Win32WritableFile final : public WritableFile {
 public:
  Win32WritableFile(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  ~Win32WritableFile() override { (void)close(); }  // no one is left to hear of a failure

  MaybeError append(std::string_view data) override {
    while (!data.empty()) {
      // WriteFile takes 32-bit counts.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(handle_, data.data(), chunk, &written, nullptr)) return lastError("write", path_);
      data.remove_prefix(written);
    }
    return std::nullopt;
  }

  MaybeError sync() override {
    if (!FlushFileBuffers(handle_)) return lastError("sync", path_);
    return std::nullopt;
  }

  MaybeError close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return std::nullopt;
    const BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (!closed) return lastError("close", path_);
    return std::nullopt;
  }

 private:
  HANDLE handle_;
  std::string path_;
};

class Win32Platform final : public Platform {
 public:
  MaybeError pathKind(const std::string& path, PathKind* kind) override {
    const std::optional<std::wstring> wide = apiPath(path);
    if (!wide) return unusablePath("stat", path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data)) return lastError("stat", path);
    *kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::directory : PathKind::file;
    return std::nullopt;
  }

  MaybeError fileStamp(const std::string& path, FileStamp* stamp) override {
    const std::optional<std::wstring> wide = apiPath(path);
    if (!wide) return unusablePath("stat", path);
    // No access to the data is asked for, only to the attributes.
    const HANDLE handle = CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, shareEverything, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastError("stat", path);
    BY_HANDLE_FILE_INFORMATION facts;
    FILE_BASIC_INFO times;
    if (!GetFileInformationByHandle(handle, &facts) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times)) {
      const Error error = lastError("stat", path);
      CloseHandle(handle);
      return error;
    }
    CloseHandle(handle);
    const auto join = [](DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; };
    *stamp = FileStamp{.volume = facts.dwVolumeSerialNumber,
                       .file = join(facts.nFileIndexHigh, facts.nFileIndexLow),
                       .size = join(facts.nFileSizeHigh, facts.nFileSizeLow),
                       .modified = times.LastWriteTime.QuadPart,
                       .changed = times.ChangeTime.QuadPart};
    return std::nullopt;
  }

  MaybeError readFile(const std::string& path, std::string* contents) override {
    const std::optional<std::wstring> wide = apiPath(path);
    if (!wide) return unusablePath("open", path);
    const HANDLE handle = CreateFileW(wide->c_str(), GENERIC_READ, shareEverything, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastError("open", path);
    return readAll(handle, path, contents);
  }

  MaybeError readPlainFile(const std::string& path, std::string* contents) override {
    const std::optional<std::wstring> wide = apiPath(path);
    if (!wide) return unusablePath("open", path);
    // The link itself, not what it names, and a folder too, so that what is
    // found can be told apart: one open, then its facts.
    const HANDLE handle = CreateFileW(wide->c_str(), GENERIC_READ, shareEverything, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastError("open", path);
    BY_HANDLE_FILE_INFORMATION facts;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &facts) ||
        (facts.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
      CloseHandle(handle);
      return Error{Error::Kind::notPlainFile, "open " + path + ": not a plain file"};
    }
    return readAll(handle, path, contents);
  }

  MaybeError createDirectory(const std::string& path) override {
    const std::optional<std::wstring> wide = apiPath(path);
    if (!wide) return unusablePath("mkdir", path);
    // No security descriptor: the folder takes what its parent passes on.
    if (!CreateDirectoryW(wide->c_str(), nullptr)) return lastError("mkdir", path);
    return std::nullopt;
  }

  MaybeError openWritable(const std::string& path, unsigned mode, bool exclusive,
                          std::unique_ptr<WritableFile>* file) override {
    const std::optional<std::wstring> wide = apiPath(path);
    if (!wide) return unusablePath("open", path);
    // Of a file mode only the owner's write bit means something here.
    const DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    // Opened, not truncated by CREATE_ALWAYS, which refuses hidden and system
    // files and rewrites their attributes; emptied below instead. Readers and
    // writers may share the file; nobody may delete or rename it meanwhile. The
    // handle is not inheritable (no security attributes).
    const HANDLE handle = CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, exclusive ? CREATE_NEW : OPEN_ALWAYS, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastError("open", path);
    FILE_END_OF_FILE_INFO empty{};
    if (!exclusive && !SetFileInformationByHandle(handle, FileEndOfFileInfo, &empty, sizeof empty)) {
      const Error error = lastError("open", path);
      CloseHandle(handle);
      return error;
    }
    *file = std::make_unique<Win32WritableFile>(handle, path);
    return std::nullopt;
  }

  MaybeError rename(const std::string& from, const std::string& to) override {
    const std::optional<std::wstring> wideFrom = apiPath(from);
    const std::optional<std::wstring> wideTo = apiPath(to);
    if (!wideFrom || !wideTo) return unusablePath("rename", from + " " + to);
    // Replacing, and nothing else: no copy across volumes, no write-through.
    if (!MoveFileExW(wideFrom->c_str(), wideTo->c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return lastError("rename", from + " " + to);
    }
    return std::nullopt;
  }

  MaybeError syncDirectory(const std::string& path) override {
    const std::optional<std::wstring> wide = apiPath(path);
    if (!wide) return unusablePath("sync", path);
    // A folder opens only with backup semantics, and a flush needs the right to
    // write its data, for a folder the right to add a file, which a save needs
    // anyway. NTFS, ReFS, FAT and exFAT then write out the folder's entries as
    // they would a file's data.
    const HANDLE handle = CreateFileW(wide->c_str(), FILE_ADD_FILE, shareEverything, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastError("sync", path);
    if (!FlushFileBuffers(handle)) {
      const DWORD code = GetLastError();
      CloseHandle(handle);
      if (code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED) return std::nullopt;
      return errorFromCode(code, "sync", path);
    }
    CloseHandle(handle);
    return std::nullopt;
  }

  MaybeError remove(const std::string& path) override {
    const std::optional<std::wstring> wide = apiPath(path);
    if (!wide) return unusablePath("remove", path);
    if (DeleteFileW(wide->c_str())) return std::nullopt;
    DWORD code = GetLastError();
    if (RemoveDirectoryW(wide->c_str())) return std::nullopt;
    const DWORD directoryCode = GetLastError();
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return errorFromCode(directoryCode, "remove", path);
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
      const DWORD writable = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
      if (SetFileAttributesW(wide->c_str(), writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL)) {
        if (DeleteFileW(wide->c_str())) return std::nullopt;
        code = GetLastError();
        SetFileAttributesW(wide->c_str(), attributes);  // not deleted: leave it as it was
      }
    }
    return errorFromCode(code, "remove", path);
  }

  MaybeError listDirectory(const std::string& path, std::vector<std::string>* names) override {
    std::optional<std::wstring> pattern = apiPath(path);
    if (!pattern) return unusablePath("open", path);
    if (pattern->empty() || pattern->back() != L'\\') *pattern += L'\\';
    *pattern += L'*';
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
    names->clear();
    if (search == INVALID_HANDLE_VALUE) {
      // Only a folder without even "." and "..", a drive's root, has no match.
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::nullopt;
      return lastError("open", path);
    }
    do {
      const std::wstring_view name = entry.cFileName;
      if (name != L"." && name != L"..") names->push_back(toUtf8(name));
    } while (FindNextFileW(search, &entry));
    const DWORD code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES) return errorFromCode(code, "read", path);
    return std::nullopt;
  }

  bool isPrivateFolder(const std::string&) override { return true; }

  std::optional<std::string> environment(const std::string& name) override {
    const std::optional<std::wstring> wideName = toUtf16(name);
    if (!wideName) return std::nullopt;
    std::wstring value(256, L'\0');
    for (;;) {
      // A variable set to the empty text also gives 0, but leaves the last error alone.
      SetLastError(ERROR_SUCCESS);
      const DWORD length = GetEnvironmentVariableW(wideName->c_str(), value.data(), static_cast<DWORD>(value.size()));
      if (length == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      if (length < value.size()) return toUtf8(std::wstring_view(value.data(), length));
      value.resize(length);  // the size needed, its NUL included; the value may grow meanwhile
    }
  }

  std::optional<std::string> userConfigDirectory() override {
    std::optional<std::string> appData = environment("AppData");
    if (!appData || appData->empty()) return std::nullopt;
    return appData;
  }

  std::string temporaryDirectory() override {
    using TempPathFunction = DWORD(WINAPI*)(DWORD, LPWSTR);
    // GetTempPath2W, which gives SYSTEM services a private folder, exists only on
    // recent systems (and not in Wine 8): looked up, not imported, so that the
    // program still starts without it.
    static const TempPathFunction tempPath2 = reinterpret_cast<TempPathFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    std::wstring folder(MAX_PATH + 1, L'\0');
    for (;;) {
      const DWORD size = static_cast<DWORD>(folder.size());
      const DWORD length = tempPath2 != nullptr ? tempPath2(size, folder.data()) : GetTempPathW(size, folder.data());
      if (length == 0) return std::string();
      if (length < size) return toUtf8(std::wstring_view(folder.data(), length));
      folder.resize(length);
    }
  }

  std::string appTemporaryFolder(std::string_view appName) override {
    return joinPath({temporaryDirectory(), appName});
  }

  SocketOwner listenerOwner(std::uint16_t port) override {
    const std::optional<std::vector<TcpRow>> rows = tcpTable(TcpTableKind::listeners);
    if (!rows) return SocketOwner::unknown;
    return vorbelune::listenerOwner(*rows, port, [](std::uint64_t pid) {
      return pid == noProcess ? SocketOwner::unknown : judgeListenerProcess(processFacts(pid));
    });
  }

  SocketOwner clientOwner(const TcpEndpoint& peer, const TcpEndpoint& local) override {
    const std::optional<std::vector<TcpRow>> rows = tcpTable(TcpTableKind::connections);
    if (!rows) return SocketOwner::unknown;
    return vorbelune::clientOwner(*rows, peer, local, [](std::uint64_t pid) {
      return pid == noProcess ? SocketOwner::unknown : judgeClientProcess(processFacts(pid));
    });
  }

  std::int64_t nowNanos() override {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    // 100-nanosecond ticks since 1601-01-01; the Unix epoch is this many ticks later.
    constexpr std::int64_t unixEpochTicks = 116'444'736'000'000'000;
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    return (ticks - unixEpochTicks) * 100;
  }

  std::string localDate() override {
    SYSTEMTIME today;
    GetLocalTime(&today);
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned{today.wYear}, unsigned{today.wMonth},
                  unsigned{today.wDay});
    return text;
  }

  bool secureRandom(std::uint8_t* bytes, std::size_t count) override {
    while (count > 0) {
      const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(count, 1u << 20));
      if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
      bytes += chunk;
      count -= chunk;
    }
    return true;
  }
};

}  // namespace

// Windows lets a second socket bind a port held by another when the option is
// set, which would let two launchers share the fixed port.
bool reuseAddressKeepsPortsExclusive() { return false; }

Platform& systemPlatform() {
  static Win32Platform platform;
  return platform;
}

std::string joinPath(std::initializer_list<std::string_view> elements) {
  return joinPath(PathStyle::windows, elements);
}

std::string directoryOf(std::string_view path) { return directoryOf(PathStyle::windows, path); }

}  // namespace vorbelune
