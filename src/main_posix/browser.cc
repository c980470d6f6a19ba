#include "main_posix/browser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

extern char** environ;

namespace vorbelune {
namespace {

// The program's full path by the usual PATH search, or nothing.
std::optional<std::string> findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;  // an empty entry would mean the current folder
    const std::string candidate = folder + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

Error execFailure(const std::string& program, int code) {
  return Error{Error::Kind::other, "fork/exec " + program + ": " + std::strerror(code)};
}

// Starts one program detached, reporting exec's own failure through a pipe that
// closes by itself when exec succeeds.
MaybeError start(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return execFailure(program, errno);
  const pid_t child = ::fork();
  if (child < 0) {
    const int code = errno;
    ::close(report[0]);
    ::close(report[1]);
    return execFailure(program, code);
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on: other threads of the parent may
    // hold locks that no longer have an owner in this copy.
    if (::fork() != 0) ::_exit(0);  // the grandchild runs on, never a zombie of ours
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    if (null_fd > 2) ::close(null_fd);
    const unsigned keep = static_cast<unsigned>(report[1]);
    if (keep > 3) ::close_range(3, keep - 1, 0);
    ::close_range(keep + 1, ~0u, 0);
    ::setsid();
    ::execve(program.c_str(), argv.data(), environ);
    const int code = errno;
    (void)!::write(report[1], &code, sizeof code);
    ::_exit(127);
  }
  ::close(report[1]);
  int exec_error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  if (got == static_cast<ssize_t>(sizeof exec_error)) return execFailure(program, exec_error);
  return std::nullopt;
}

}  // namespace

MaybeError startFirst(const std::vector<std::vector<std::string>>& commands, std::size_t* started) {
  MaybeError last_error;
  for (std::size_t index = 0; index < commands.size(); ++index) {
    const std::vector<std::string>& command = commands[index];
    const std::optional<std::string> program = findProgram(command.front());
    if (!program) {
      last_error = Error{Error::Kind::notFound,
                         "exec: \"" + command.front() + "\": executable file not found in $PATH"};
      continue;
    }
    last_error = start(*program, command);
    if (!last_error) {
      if (started != nullptr) *started = index;
      return std::nullopt;
    }
  }
  return last_error;
}

}  // namespace vorbelune
