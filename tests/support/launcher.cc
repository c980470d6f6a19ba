#include "support/launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vorbelune::testing {
namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const fs::path& path, const std::string& contents) { std::ofstream(path, std::ios::binary) << contents; }

LauncherRun::LauncherRun(bool withPage) {
  char pattern[] = "/tmp/vorbelune-run-XXXXXX";
  dir_ = ::mkdtemp(pattern);
  fs::copy_file(fs::path(VORBELUNE_BUILD_DIR) / "vorbelune", dir_ / "vorbelune");
  if (withPage) fs::copy_file(fs::path(VORBELUNE_BUILD_DIR) / "Vorbelune.html", dir_ / "Vorbelune.html");
  writeFile(dir_ / "browser.sh", "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
  fs::permissions(dir_ / "browser.sh", fs::perms::owner_all);
}

LauncherRun::~LauncherRun() {
  if (pid_ > 0 && !waitExit(std::chrono::milliseconds(0))) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (terminal_ >= 0) ::close(terminal_);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void LauncherRun::setEnvironment(const std::string& name, std::optional<std::string> value) {
  environment_.emplace_back(name, std::move(value));
}

void LauncherRun::start(const Confinement& confinement) {
  const int output = ::open((dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  launch(confinement, output);
  ::close(output);
}

void LauncherRun::startOnTerminal() {
  int terminal = -1;
  if (::openpty(&terminal_, &terminal, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("no pseudo-terminal");
  ::fcntl(terminal_, F_SETFD, FD_CLOEXEC);
  launch(Confinement{}, terminal);
  ::close(terminal);
}

std::string LauncherRun::standardOutput(std::size_t lines, std::chrono::milliseconds wait) {
  if (terminal_ < 0) return readFile(dir_ / "stdout");
  const auto until = std::chrono::steady_clock::now() + wait;
  while (static_cast<std::size_t>(std::count(shown_.begin(), shown_.end(), '\n')) < lines) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd ready{terminal_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t got = ::read(terminal_, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the program and all it started have closed the terminal
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\r') shown_ += buffer[i];
    }
  }
  return shown_;
}

void LauncherRun::launch(const Confinement& confinement, int output) {
  const std::string program = (dir_ / "vorbelune").string();
  const std::string browser = (dir_ / "browser.sh").string();
  const std::string errors = (dir_ / "stderr").string();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setenv("BROWSER", browser.c_str(), 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    for (const auto& [name, value] : environment_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    if (confinement.descriptors > 0) {
      const rlimit limit{static_cast<rlim_t>(confinement.descriptors), static_cast<rlim_t>(confinement.descriptors)};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (confinement.addressSpace > 0) {
      const rlimit limit{static_cast<rlim_t>(confinement.addressSpace), static_cast<rlim_t>(confinement.addressSpace)};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    FILE* err = std::fopen(errors.c_str(), "w");
    if (err != nullptr) ::dup2(fileno(err), 2);
    ::dup2(output, 1);
    // The launcher gets only its standard streams, as from a shortcut: what
    // the test process holds open would count against a descriptor limit.
    ::close_range(3, ~0U, 0);
    if (confinement.withoutNetlink) {
#ifdef VORBELUNE_WITHOUT_NETLINK
      ::execl(VORBELUNE_WITHOUT_NETLINK, VORBELUNE_WITHOUT_NETLINK, program.c_str(), static_cast<char*>(nullptr));
#endif
      ::_exit(126);
    }
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

std::optional<std::string> LauncherRun::openedUrl(std::chrono::milliseconds wait) const {
  const auto until = std::chrono::steady_clock::now() + wait;
  do {
    std::string opened = readFile(dir_ / "opened");
    if (const std::size_t end = opened.find('\n'); end != std::string::npos) return opened.substr(0, end);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < until);
  return std::nullopt;
}

int LauncherRun::port() const {
  const auto url = openedUrl();
  if (!url) return 0;
  return std::stoi(url->substr(std::string("http://127.0.0.1:").size()));
}

std::optional<int> LauncherRun::waitExit(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (exitStatus_ || pid_ <= 0) return exitStatus_;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitStatus_;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void LauncherRun::killNow() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitExit(std::chrono::seconds(5));
}

namespace {

// The number after `field` in /proc/<pid>/status, 0 when it isn't there.
std::size_t statusField(pid_t pid, const std::string& field) {
  if (pid <= 0) return 0;
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stoul(line.substr(field.size()));
  }
  return 0;
}

}  // namespace

int LauncherRun::threads() const { return static_cast<int>(statusField(pid_, "Threads:")); }

std::size_t LauncherRun::residentBytes() const { return statusField(pid_, "VmRSS:") * 1024; }

std::string LauncherRun::standardError() const { return readFile(dir_ / "stderr"); }

}  // namespace vorbelune::testing
