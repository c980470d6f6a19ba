// What the Windows tests share besides the project's test support: scratch
// folders with blanks in their names, changes to the current directory and the
// registry that undo themselves, and the helper programs beside the tests.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/environment.h"
#include "support/temp_folder.h"

namespace vorbelune::test {

// The folder of the running test program, where its helper programs lie too.
std::filesystem::path ownFolder();

// A fresh, empty folder whose name has blanks (as the folders of real players
// often do), inside a test folder that is removed with all it holds.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name = "scratch folder");
  const std::filesystem::path& path() const { return path_; }

 private:
  TempFolder base_;
  std::filesystem::path path_;
};

// The current directory for as long as the object lives.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::filesystem::path& path);
  ~ScopedCurrentDirectory();
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::filesystem::path old_;
};

// The App Paths key for msedge.exe under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
// Both are removed on construction and destruction of a RegisteredEdge.
class RegisteredEdge {
 public:
  RegisteredEdge();
  ~RegisteredEdge();
  RegisteredEdge(const RegisteredEdge&) = delete;
  RegisteredEdge& operator=(const RegisteredEdge&) = delete;
  // Sets the key's default value to `data`, stored as it is with `type`.
  void set(HKEY root, DWORD type, const void* data, DWORD size);
  void set(HKEY root, const std::wstring& text);  // REG_SZ with its NUL
};

// Copies the stand-in browser program to `path`, making its folders.
void placeStandIn(const std::filesystem::path& path);

// The lines "key=value" that a stand-in at `program` wrote when it was started,
// waiting for them up to `patience`; nothing if it never ran.
std::optional<std::vector<std::string>> standInRecord(const std::filesystem::path& program,
                                                      std::chrono::milliseconds patience = std::chrono::seconds(20));

// A program started by a test, with the current environment; `arguments` begin
// with the name it is started under.
class Child {
 public:
  Child(const std::filesystem::path& program, const std::vector<std::string>& arguments);
  // With a command line taken as it is, for programs that read theirs by
  // their own rules (a setup program's /D= takes no quotes around blanks).
  Child(const std::filesystem::path& program, std::wstring_view command_line);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  DWORD id() const { return id_; }
  // The exit status once it has ended, or nothing if it is still running then.
  std::optional<DWORD> exitStatus(std::chrono::milliseconds patience);

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

std::string utf8(const std::filesystem::path& path);

// A whole file's bytes; empty when it can't be read.
std::string contents(const std::filesystem::path& file);

// The token a launcher wrote into the page it served; empty without one.
std::string tokenIn(const std::string& page);

// The port of the game's address in a browser's command line (--app=...); 0 without one.
int appWindowPort(const std::string& command);

}  // namespace vorbelune::test
