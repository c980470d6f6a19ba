// The cost of a save beside the bare minimum for a durable replacement on the
// same disk: bare_replace, a small C program that writes the document to a
// temporary file, flushes it, renames it over the last one and flushes the
// folder, timing itself from its open to that flush. The two take turns, one
// save each, in one run. What store adds on a day whose backup exists, as on
// every save of a day but the first, is reading and checking the previous
// document and the day's backup; the day's first save also writes and flushes
// the backup, shown apart.
//   store_bench [FOLDER] [BARE_REPLACE]   (a fresh folder is made inside FOLDER,
//       the system's temporary folder by default; BARE_REPLACE defaults to the
//       bare_replace beside this program)
// Ends with status 1 when the 50 KiB save misses its budget.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "server/api/server.h"
#include "server/storage/backups.h"
#include "server/storage/store.h"

namespace {

using vorbelune::MaybeError;
using vorbelune::Platform;

constexpr double budget = 1.1;
constexpr std::size_t budgetSize = 50 * 1024;

// A save-like document of about `size` bytes: an array of small objects.
std::string documentOf(std::size_t size) {
  std::string document = "[";
  for (int i = 0; document.size() + 60 < size; ++i) {
    document += "{\"id\":" + std::to_string(i) + ",\"name\":\"tile number " + std::to_string(i) + "\",\"seen\":true},";
  }
  document += "0]";
  return document;
}

// bare_replace, started once: each document path written to it is answered
// with the milliseconds its replacement took.
class BareReplace {
 public:
  BareReplace(const std::string& program, const std::string& folder) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      ::execl(program.c_str(), program.c_str(), folder.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = ::fdopen(to_child[1], "w");
    out_ = ::fdopen(from_child[0], "r");
  }
  ~BareReplace() {
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  // Negative when the program failed.
  double milliseconds(const std::string& documentPath) {
    double ms = -1;
    if (in_ == nullptr || out_ == nullptr) return ms;
    std::fprintf(in_, "%s\n", documentPath.c_str());
    std::fflush(in_);
    if (std::fscanf(out_, "%lf", &ms) != 1) return -1;
    return ms;
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

double milliseconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

MaybeError writeDocument(Platform& platform, const std::string& path, const std::string& document) {
  std::unique_ptr<vorbelune::WritableFile> file;
  if (MaybeError error = platform.openWritable(path, 0600, false, &file)) return error;
  if (MaybeError error = file->append(document)) return error;
  return file->close();
}

}  // namespace

int main(int argc, char** argv) {
  Platform& platform = vorbelune::systemPlatform();
  const std::string base = argc > 1 ? argv[1] : platform.temporaryDirectory();
  const std::string program =
      argc > 2 ? argv[2] : vorbelune::joinPath({vorbelune::directoryOf(argv[0]), "bare_replace"});
  const std::string folder =
      vorbelune::joinPath({base, "vorbelune-store-bench-" + std::to_string(platform.nowNanos())});
  const std::string data = vorbelune::joinPath({folder, "Data"});
  const std::string bare = vorbelune::joinPath({folder, "bare"});
  for (const std::string& path : {folder, data, bare}) {
    if (MaybeError error = platform.createDirectory(path)) {
      std::fprintf(stderr, "%s\n", error->text.c_str());
      return 1;
    }
  }
  const std::string documentPath = vorbelune::joinPath({folder, "document.json"});
  const std::string backups = vorbelune::joinPath({data, vorbelune::backupsFolderName});
  const std::string todaysBackup =
      vorbelune::joinPath({backups, vorbelune::backupName("vorbelune", platform.localDate())});
  vorbelune::server record{.platform = platform,
                           .appDir = {},
                           .dataDir = data,
                           .token = {},
                           .port = 0,
                           .closeServer = nullptr,
                           .mu = {},
                           .last = {0}};
  bool met = true;
  {
    BareReplace replacer(program, bare);
    std::printf("%-10s %40s %12s %7s %28s %7s\n", "document", "write+flush+rename+folder flush ms", "store ms", "ratio",
                "day's first store ms", "ratio");
    for (const std::size_t size : {std::size_t{4 * 1024}, budgetSize, std::size_t{20 * 1024 * 1024}}) {
      const std::string document = documentOf(size);
      if (MaybeError error = writeDocument(platform, documentPath, document)) {
        std::fprintf(stderr, "%s\n", error->text.c_str());
        return 1;
      }
      const int runs = size > 1024 * 1024 ? 9 : 101;
      (void)record.store(document);  // so that every timed save finds a previous document
      std::vector<double> bares, stores, firsts;
      for (int run = 0; run < runs; ++run) {
        const double bareTime = replacer.milliseconds(documentPath);
        auto start = std::chrono::steady_clock::now();
        MaybeError error = record.store(document);
        const double storeTime = milliseconds(start);
        // The day's first save: today's backup goes first (untimed), so this one makes it.
        (void)platform.remove(todaysBackup);
        start = std::chrono::steady_clock::now();
        if (!error) error = record.store(document);
        const double firstTime = milliseconds(start);
        if (error || bareTime < 0) {
          std::fprintf(stderr, "%s\n", error ? error->text.c_str() : "bare_replace failed");
          return 1;
        }
        bares.push_back(bareTime);
        stores.push_back(storeTime);
        firsts.push_back(firstTime);
      }
      const double ratio = median(stores) / median(bares);
      std::printf("%7zu KiB %40.3f %12.3f %7.2f %28.3f %7.2f\n", document.size() / 1024, median(bares), median(stores),
                  ratio, median(firsts), median(firsts) / median(bares));
      if (size == budgetSize) met = ratio <= budget;
    }
  }
  std::printf("budget: the 50 KiB store within %.1fx the bare replacement: %s\n", budget, met ? "met" : "missed");
  for (const std::string& path : {vorbelune::joinPath({bare, "bare.json"}), documentPath, vorbelune::saveFilePath(data),
                                  todaysBackup, backups, data, bare, folder}) {
    (void)platform.remove(path);
  }
  return met ? 0 : 1;
}
