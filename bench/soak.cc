// Load and soak against the real program: a copy of build/native/vorbelune and
// its page in a temporary folder, started with a BROWSER script that records
// the address it is asked to open. For a fixed time it holds many idle kept-
// alive connections, while clients ping and others save large documents, all
// on loopback; then it quits the launcher and checks:
//   - no ping failed, and every idle connection is still served at the end;
//   - no acknowledged save was lost: the save file holds an acknowledged
//     document, whole, and no other acknowledged save was sent after that
//     one's "ok" arrived (such a save would have had to replace it);
//   - the launcher's memory (VmRSS, sampled every few seconds) stays flat;
//   - the quit ends the launcher with status 0.
// Every wait is bounded; the launcher is killed if it outlives the run.
//
//   build/native/bench/soak [--seconds N] [--idle N] [--pingers N] [--savers N]
//                           [--document-kib N] [--program-dir DIR]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
  int seconds = 60;
  int idle = 1000;
  int pingers = 64;
  int savers = 8;
  int documentKib = 1024;
  std::chrono::milliseconds pingInterval{10};
  fs::path programDir = VORBELUNE_BUILD_DIR;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The launcher, started from a folder of its own.
class Launcher {
 public:
  explicit Launcher(const fs::path& programDir) {
    char pattern[] = "/tmp/vorbelune-soak-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    fs::copy_file(programDir / "vorbelune", dir_ / "vorbelune");
    fs::copy_file(programDir / "Vorbelune.html", dir_ / "Vorbelune.html");
    std::ofstream(dir_ / "browser.sh") << "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened\"\n";
    fs::permissions(dir_ / "browser.sh", fs::perms::owner_all);
  }

  ~Launcher() {
    if (pid_ > 0 && !waitExit(0ms)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void start() {
    const std::string program = (dir_ / "vorbelune").string();
    const std::string browser = (dir_ / "browser.sh").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("BROWSER", browser.c_str(), 1);
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }

  // The port in the address the browser was asked to open, 0 if none came.
  int port(std::chrono::milliseconds wait) const {
    const auto until = Clock::now() + wait;
    do {
      const std::string opened = readFile(dir_ / "opened");
      std::smatch match;
      if (std::regex_search(opened, match, std::regex(R"(^http://127\.0\.0\.1:(\d+)/\n)"))) {
        return std::stoi(match[1]);
      }
      std::this_thread::sleep_for(10ms);
    } while (Clock::now() < until);
    return 0;
  }

  std::optional<int> waitExit(std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    for (;;) {
      if (status_ || pid_ <= 0) return status_;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      if (Clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
  }

  // Resident memory in KiB, from /proc/<pid>/status; 0 when it has ended.
  long residentKib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return 0;
  }

  int threads() const {
    int count = 0;
    std::error_code ignored;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ignored);
         it != fs::directory_iterator(); it.increment(ignored)) {
      ++count;
    }
    return count;
  }

  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct Reply {
  int status = 0;  // 0: no reply (error or time-out)
  std::string body;
};

// One kept-alive HTTP/1.1 connection with blocking calls bounded by a timeout.
class Connection {
 public:
  Connection(int port, std::chrono::milliseconds timeout) : port_(port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    const timeval limit{static_cast<time_t>(timeout.count() / 1000),
                        static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // From 127.0.0.2, so that none of the thousand ephemeral ports taken here
    // is 127.0.0.1:47322, which would keep any launcher off its fixed port.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) close();
  }
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection(Connection&& other) noexcept : fd_(other.fd_), port_(other.port_), pending_(std::move(other.pending_)) {
    other.fd_ = -1;
  }
  Connection& operator=(Connection&& other) noexcept {
    close();
    std::swap(fd_, other.fd_);
    port_ = other.port_;
    pending_ = std::move(other.pending_);
    return *this;
  }

  bool open() const { return fd_ >= 0; }

  Reply exchange(const std::string& method, const std::string& path, const std::string& token,
                 const std::string& body = {}) {
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    if (!token.empty()) request += "X-Zarn-Token: " + token + "\r\n";
    if (!body.empty() || method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n";
    if (!sendAll(request) || !sendAll(body)) return {};
    return readReply();
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  bool sendAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) {
        if (sent < 0 && errno == EINTR) continue;
        close();
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Reads until `pending_` holds `size` bytes; false on error, close or time-out.
  bool fill(std::size_t size) {
    char buffer[64 * 1024];
    while (pending_.size() < size) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        close();
        return false;
      }
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  Reply readReply() {
    std::size_t head_end;
    while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (pending_.size() > 64 * 1024 || !fill(pending_.size() + 1)) return {};
    }
    const std::string head = pending_.substr(0, head_end);
    std::size_t length = 0;
    static const std::regex kLength(R"(\r\n[Cc]ontent-[Ll]ength: *(\d+))");
    std::smatch match;
    if (std::regex_search(head, match, kLength)) {
      length = std::stoul(match[1]);
    }
    if (!fill(head_end + 4 + length)) return {};
    Reply reply;
    reply.status = head.size() >= 12 ? std::atoi(head.c_str() + 9) : 0;
    reply.body = pending_.substr(head_end + 4, length);
    pending_.erase(0, head_end + 4 + length);
    return reply;
  }

  int fd_ = -1;
  int port_ = 0;
  std::string pending_;
};

struct Latencies {
  std::mutex mu;
  std::vector<double> milliseconds;
  void add(Clock::duration took) {
    std::lock_guard lock(mu);
    milliseconds.push_back(std::chrono::duration<double, std::milli>(took).count());
  }
  double percentile(double p) {
    std::lock_guard lock(mu);
    if (milliseconds.empty()) return 0;
    std::sort(milliseconds.begin(), milliseconds.end());
    return milliseconds[std::min(milliseconds.size() - 1, static_cast<std::size_t>(p * milliseconds.size()))];
  }
};

struct Save {
  long sequence;
  int client;
  Clock::time_point sent;
  Clock::time_point acknowledged;
};

// A document of about `bytes` bytes that names its sequence number.
std::string document(long sequence, int client, std::size_t bytes) {
  std::string text =
      "{\"sequence\":" + std::to_string(sequence) + ",\"client\":" + std::to_string(client) + ",\"board\":[";
  while (text.size() + 40 < bytes) text += "\"sun moon sun moon sun moon\",";
  return text + "\"end\"]}";
}

std::optional<long> sequenceIn(const std::string& text) {
  std::smatch match;
  const std::string start = text.substr(0, 64);
  if (!std::regex_search(start, match, std::regex(R"(^\{"sequence":(\d+),)"))) return std::nullopt;
  return std::stol(match[1]);
}

bool parseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--seconds")
      options->seconds = std::stoi(value);
    else if (name == "--idle")
      options->idle = std::stoi(value);
    else if (name == "--pingers")
      options->pingers = std::stoi(value);
    else if (name == "--savers")
      options->savers = std::stoi(value);
    else if (name == "--document-kib")
      options->documentKib = std::stoi(value);
    else if (name == "--program-dir")
      options->programDir = value;
    else
      return false;
  }
  return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: soak [--seconds N] [--idle N] [--pingers N] [--savers N] [--document-kib N] "
                 "[--program-dir DIR]\n");
    return 2;
  }
  // Each idle connection is a descriptor here too.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }

  Launcher launcher(options.programDir);
  launcher.start();
  const int port = launcher.port(10s);
  if (port == 0) {
    std::fprintf(stderr, "soak: the launcher opened no address\n");
    return 1;
  }
  std::string token;
  {
    Connection page(port, 10s);
    const std::string body = page.exchange("GET", "/", "").body;
    std::smatch match;
    if (std::regex_search(body, match, std::regex(R"re(window\.ZARN_TOKEN="([0-9a-f]{32})")re"))) token = match[1];
  }
  if (token.empty()) {
    std::fprintf(stderr, "soak: no token in the page\n");
    return 1;
  }
  std::printf("launcher on port %d, folder %s\n", port, launcher.dir().c_str());

  // Idle connections: one request each, then kept alive and silent.
  std::vector<Connection> idle;
  int idle_failed = 0;
  for (int i = 0; i < options.idle; ++i) {
    idle.emplace_back(port, 10s);
    if (idle.back().exchange("GET", "/api/hello", "").body != "vorbelune") ++idle_failed;
  }
  std::printf("%d idle connections open (%d failed), launcher threads %d\n", options.idle, idle_failed,
              launcher.threads());

  std::atomic<bool> stop{false};
  std::atomic<long> pings{0}, ping_failures{0}, saves_failed{0}, next_sequence{1};
  Latencies ping_latency, save_latency;
  std::mutex saves_mu;
  std::vector<Save> saves;

  std::vector<std::thread> clients;
  for (int i = 0; i < options.pingers; ++i) {
    clients.emplace_back([&] {
      Connection connection(port, 10s);
      while (!stop) {
        const auto start = Clock::now();
        const Reply reply = connection.exchange("GET", "/api/ping", token);
        ping_latency.add(Clock::now() - start);
        ++pings;
        if (reply.status != 200 || reply.body != "ok") {
          ++ping_failures;
          connection = Connection(port, 10s);
        }
        std::this_thread::sleep_for(options.pingInterval);
      }
    });
  }
  const std::size_t document_bytes = static_cast<std::size_t>(options.documentKib) * 1024;
  for (int i = 0; i < options.savers; ++i) {
    clients.emplace_back([&, i] {
      Connection connection(port, 30s);
      while (!stop) {
        const long sequence = next_sequence++;
        const std::string text = document(sequence, i, document_bytes);
        const auto sent = Clock::now();
        const Reply reply = connection.exchange("POST", "/api/data", token, text);
        const auto acknowledged = Clock::now();
        if (reply.status == 200 && reply.body == "ok") {
          save_latency.add(acknowledged - sent);
          std::lock_guard lock(saves_mu);
          saves.push_back({sequence, i, sent, acknowledged});
        } else {
          ++saves_failed;
          connection = Connection(port, 30s);
        }
      }
    });
  }

  // Memory every few seconds while the clients run.
  std::vector<long> resident;
  int peak_threads = launcher.threads();
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(options.seconds);
  resident.push_back(launcher.residentKib());
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::min<Clock::duration>(3s, end - Clock::now()));
    resident.push_back(launcher.residentKib());
    peak_threads = std::max(peak_threads, launcher.threads());
  }
  stop = true;
  for (std::thread& client : clients) client.join();
  const int threads_after = launcher.threads();

  int idle_lost = 0;
  for (Connection& connection : idle) {
    if (connection.exchange("GET", "/api/hello", "").body != "vorbelune") ++idle_lost;
  }

  const std::string saved = readFile(launcher.dir() / "Data" / "vorbelune.json");
  const std::optional<long> final_sequence = sequenceIn(saved);
  const Save* final_save = nullptr;
  Clock::time_point last_other_sent{};
  long last_acknowledged = 0;
  Clock::time_point last_ack_time{};
  for (const Save& save : saves) {
    if (final_sequence && save.sequence == *final_sequence) final_save = &save;
    if (save.acknowledged > last_ack_time) {
      last_ack_time = save.acknowledged;
      last_acknowledged = save.sequence;
    }
  }
  for (const Save& save : saves) {
    if (&save != final_save) last_other_sent = std::max(last_other_sent, save.sent);
  }
  // The file holds exactly the bytes that were sent with that sequence number.
  const bool whole =
      final_save != nullptr && saved == document(final_save->sequence, final_save->client, document_bytes);
  const bool none_lost = whole && last_other_sent < final_save->acknowledged;

  Connection quit(port, 10s);
  const Reply bye = quit.exchange("POST", "/api/quit", token);
  const std::optional<int> status = launcher.waitExit(10s);

  // Flat: the first sample under load already holds what the load needs (the
  // connections' buffers, the documents in flight); from there to the end it
  // may grow by less than 32 MiB.
  const long loaded = resident.size() > 1 ? resident[1] : resident.front();
  const bool flat = resident.back() - loaded < 32 * 1024;
  const long peak = *std::max_element(resident.begin(), resident.end());
  std::printf("ran %d s: %ld pings (%ld failed), p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", options.seconds,
              pings.load(), ping_failures.load(), ping_latency.percentile(0.5), ping_latency.percentile(0.99),
              ping_latency.percentile(1.0));
  std::printf("saves of %d KiB: %zu acknowledged (%ld failed), p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
              options.documentKib, saves.size(), saves_failed.load(), save_latency.percentile(0.5),
              save_latency.percentile(0.99), save_latency.percentile(1.0));
  std::printf("save file: sequence %ld, last acknowledged %ld; %s\n", final_sequence.value_or(-1), last_acknowledged,
              none_lost ? "no acknowledged save lost" : "AN ACKNOWLEDGED SAVE WAS LOST");
  std::printf("idle connections still served at the end: %d of %d\n", options.idle - idle_lost, options.idle);
  std::printf(
      "launcher VmRSS: start %ld KiB, under load %ld KiB, peak %ld KiB, end %ld KiB (%zu samples, %s); "
      "threads: peak %d, after the clients left %d\n",
      resident.front(), loaded, peak, resident.back(), resident.size(), flat ? "flat" : "GROWING", peak_threads,
      threads_after);
  std::printf("VmRSS samples (KiB):");
  for (const long sample : resident) std::printf(" %ld", sample);
  std::printf("\n");
  std::printf("quit: %s, exit status %s\n", bye.body.c_str(), status ? std::to_string(*status).c_str() : "none");

  const bool passed = idle_failed == 0 && ping_failures == 0 && saves_failed == 0 && none_lost && idle_lost == 0 &&
                      flat && bye.body == "bye" && status == 0 && !saves.empty();
  std::printf("%s\n", passed ? "soak passed" : "SOAK FAILED");
  return passed ? 0 : 1;
}
