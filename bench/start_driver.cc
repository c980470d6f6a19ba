// Times program starts, alternating between programs so that drift hits all alike.
//
//   start_driver connect [--reps N] [--cpus LIST] -- NAME PORT PROGRAM [ARGS...] -- NAME PORT PROGRAM ...
//     From fork to the first connect() to 127.0.0.1:PORT that succeeds; the program
//     is then killed and reaped. One that does not listen within 5 s fails the run.
//   start_driver exit [--reps N] [--cpus LIST] -- NAME PROGRAM [ARGS...] -- NAME PROGRAM ...
//     From fork to the program's exit, which must be with status 0. A program still
//     running after 5 s is killed and the run fails.
//
// Children run on the CPUs in LIST (as taskset -c takes them: "0-3,6"). Prints per
// program the median, 10th and 90th percentile in microseconds, then the ratio of
// each median to the last program's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStartLimit = std::chrono::seconds(5);
constexpr useconds_t kPollPause = 20;  // microseconds

struct Program {
  std::string name;
  int port = 0;
  std::vector<char*> argv;
  std::vector<double> micros;
};

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "start_driver: %s\n", message.c_str());
  std::exit(1);
}

cpu_set_t parseCpus(const std::string& list) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(at, end - at);
    const std::size_t dash = item.find('-');
    const int first = std::atoi(item.c_str());
    const int last = dash == std::string::npos ? first : std::atoi(item.c_str() + dash + 1);
    for (int cpu = first; cpu <= last; ++cpu) CPU_SET(cpu, &set);
    at = end + 1;
  }
  return set;
}

pid_t spawn(const Program& program, const cpu_set_t* cpus) {
  const pid_t pid = ::fork();
  if (pid < 0) die(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    if (cpus != nullptr) ::sched_setaffinity(0, sizeof *cpus, cpus);
    ::execv(program.argv[0], program.argv.data());
    ::_exit(127);
  }
  return pid;
}

// True when something accepts connections on the port. The probe resets the
// connection on close, so that no side of it lingers in TIME_WAIT.
bool connects(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) die(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<unsigned short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (ok) {
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  ::close(fd);
  return ok;
}

double timeToConnect(const Program& program, const cpu_set_t* cpus) {
  // A program killed a moment ago may have left a child that still holds the
  // listening socket for a little while (a browser start between fork and exec).
  for (const auto waiting = Clock::now(); connects(program.port);) {
    if (Clock::now() - waiting > std::chrono::seconds(2)) die("port " + std::to_string(program.port) + " is taken");
    ::usleep(1000);
  }
  const auto start = Clock::now();
  const pid_t pid = spawn(program, cpus);
  for (;;) {
    if (connects(program.port)) break;
    // A pause between tries: an unbroken stream of refused connects slowed the
    // child's own bind and listen on this machine from about 1.5 ms to 6 or 7 ms.
    ::usleep(kPollPause);
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid) die(program.name + " ended before it listened");
    if (Clock::now() - start > kStartLimit) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      die(program.name + " did not listen within 5 s");
    }
  }
  const auto end = Clock::now();
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return std::chrono::duration<double, std::micro>(end - start).count();
}

double timeToExit(const Program& program, const cpu_set_t* cpus) {
  const auto start = Clock::now();
  const pid_t pid = spawn(program, cpus);
  // Waits on a pidfd, so that a program that does not end is killed after the limit.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) die(std::string("pidfd_open: ") + std::strerror(errno));
  pollfd ended{pidfd, POLLIN, 0};
  const int limit_ms = static_cast<int>(std::chrono::milliseconds(kStartLimit).count());
  if (::poll(&ended, 1, limit_ms) != 1) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    die(program.name + " did not end within 5 s");
  }
  const auto end = Clock::now();
  ::close(pidfd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(program.name + " did not exit with status 0");
  return std::chrono::duration<double, std::micro>(end - start).count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const double rank = p * static_cast<double>(values.size() - 1);
  const std::size_t low = static_cast<std::size_t>(rank);
  const std::size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: start_driver connect|exit [--reps N] [--cpus LIST] -- NAME [PORT] PROGRAM ...");
  const std::string mode = argv[1];
  if (mode != "connect" && mode != "exit") die("mode must be connect or exit");
  const bool connect_mode = mode == "connect";
  int reps = 200;
  std::string cpu_list;
  int at = 2;
  for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
    if (std::strcmp(argv[at], "--reps") == 0 && at + 1 < argc) {
      reps = std::atoi(argv[++at]);
    } else if (std::strcmp(argv[at], "--cpus") == 0 && at + 1 < argc) {
      cpu_list = argv[++at];
    } else {
      die(std::string("unknown option ") + argv[at]);
    }
  }
  if (reps < 1 || reps > 10000) die("--reps must be between 1 and 10000");

  std::vector<Program> programs;
  while (at < argc) {  // at "--"
    ++at;
    Program program;
    if (at < argc) program.name = argv[at++];
    if (connect_mode && at < argc) program.port = std::atoi(argv[at++]);
    for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) program.argv.push_back(argv[at]);
    if (program.argv.empty())
      die("a program needs a name" + std::string(connect_mode ? ", a port" : "") + " and a command");
    program.argv.push_back(nullptr);
    programs.push_back(std::move(program));
  }
  if (programs.empty()) die("no program given");

  const cpu_set_t cpus = parseCpus(cpu_list);
  const cpu_set_t* pinned = cpu_list.empty() ? nullptr : &cpus;
  const auto measure = [&](const Program& p) {
    return connect_mode ? timeToConnect(p, pinned) : timeToExit(p, pinned);
  };

  for (Program& program : programs) measure(program);  // warm the page cache; not counted
  for (int rep = 0; rep < reps; ++rep) {
    for (Program& program : programs) program.micros.push_back(measure(program));
  }

  const double anchor = percentile(programs.back().micros, 0.5);
  for (const Program& program : programs) {
    const double median = percentile(program.micros, 0.5);
    std::printf("%-18s median %8.1f us   p10 %8.1f us   p90 %8.1f us   n=%zu   ratio %.2f\n", program.name.c_str(),
                median, percentile(program.micros, 0.1), percentile(program.micros, 0.9), program.micros.size(),
                median / anchor);
  }
  return 0;
}
