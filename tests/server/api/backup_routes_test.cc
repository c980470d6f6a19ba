// The backup routes through the host gate and the router, as the server runs
// them: which names reach a backup (only dated ones in the backups folder), the
// token before anything, the JSON list, and the save lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "server/api/routes.h"
#include "support/faulty_platform.h"
#include "support/record.h"
#include "support/temp_folder.h"

namespace vorbelune {
namespace {

using test::makeFolder;
using test::TempFolder;
using test::writeFile;

constexpr std::string_view token = "0123456789abcdef0123456789abcdef";

class BackupRoutesTest : public ::testing::Test {
 protected:
  TempFolder root;
  test::FaultyPlatform platform;
  server record = test::recordFor(platform, root / "Data", std::string(token));
  std::string backups = joinPath({record.dataDir, "Sauvegardes"});

  void SetUp() override {
    record.port = 47322;
    makeFolder(record.dataDir);
  }

  std::string backupAt(std::string_view date) const {
    return joinPath({backups, "vorbelune-" + std::string(date) + ".json"});
  }

  // The backups of two days, one of them damaged, beside what is no backup to
  // hand out: a folder and a link of a backup's name, the save file, a file of
  // a backup's name in the data folder itself, and names that only look dated.
  void layDownBackups() {
    makeFolder(backups);
    writeFile(backupAt("2027-01-02"), " {\"solved\": 3}\n");
    writeFile(backupAt("2027-01-01"), "{\"solved\":");
    makeFolder(backupAt("2027-01-04"));
    writeFile(joinPath({record.dataDir, "vorbelune.json"}), "{\"solved\": 4}");
    writeFile(joinPath({record.dataDir, "vorbelune-2027-01-03.json"}), "[\"not a backup\"]");
    writeFile(joinPath({backups, "vorbelune-2027-1-2.json"}), "[0]");
    writeFile(joinPath({backups, "vorbelune-2027-01-02.json.tmp"}), "[0]");
#ifndef _WIN32
    writeFile(root / "elsewhere.json", "[\"someone else's\"]");
    ASSERT_EQ(::symlink((root / "elsewhere.json").c_str(), backupAt("2027-01-05").c_str()), 0);
#endif
  }

  Request requestFor(std::string method, std::string target, bool withToken) const {
    std::vector<Request::Header> headers = {{"Host", "127.0.0.1:47322"}};
    if (withToken) headers.push_back({"X-Zarn-Token", std::string(token)});
    return Request(std::move(method), std::move(target), 11, std::move(headers));
  }

  Reply send(std::string method, std::string target, bool withToken = true) {
    Request request = requestFor(std::move(method), std::move(target), withToken);
    return answerWhole(record.handler(), request);
  }
};

void expectErrorReply(const Reply& reply, int status, std::string_view message, const std::string& what) {
  EXPECT_EQ(reply.status(), status) << what;
  EXPECT_EQ(reply.body(), std::string(message) + "\n") << what;
  EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8") << what;
  EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << what;
}

void expectJson(const Reply& reply, std::string_view body, const std::string& what) {
  EXPECT_EQ(reply.status(), 200) << what;
  EXPECT_EQ(reply.body(), body) << what;
  EXPECT_EQ(reply.header("Content-Type"), "application/json") << what;
  EXPECT_EQ(reply.header("Cache-Control"), "no-store") << what;
  EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << what;
}

constexpr std::string_view listed =
    "[{\"date\":\"2027-01-02\",\"size\":15,\"valid\":true},{\"date\":\"2027-01-01\",\"size\":10,\"valid\":false}]";

TEST_F(BackupRoutesTest, ListsTheDatedBackupsNewestFirst) {
  expectJson(send("GET", "/api/backups"), "[]", "no backups folder yet");
  makeFolder(backups);
  expectJson(send("GET", "/api/backups"), "[]", "an empty backups folder");
  test::removeTree(backups);
  layDownBackups();
  expectJson(send("GET", "/api/backups"), listed, "two days, one damaged");
  expectJson(send("GET", "/api/%62ackups"), listed, "an encoded letter");
}

// Only a name that is exactly a date, decoded, and a plain file of that date in
// the backups folder is a backup; every other name is a 404 from the route,
// whatever the file system holds, or is not the route's at all.
TEST_F(BackupRoutesTest, ReadsOnlyADatedBackupInTheBackupsFolder) {
  layDownBackups();
  const struct {
    const char* target;
    int status;
    // The body of a 200, the Location of a 301, else the error reply's message.
    std::string_view expected;
  } cases[] = {
      {"/api/backups/2027-01-02", 200, " {\"solved\": 3}\n"},
      {"/api/backups/2027-01-01", 200, "{\"solved\":"},  // damaged, as it stands
      {"/api/backups/2027%2D01%2D02", 200, " {\"solved\": 3}\n"},
      {"/api/backups/%2e%2e", 404, "no such backup"},
      {"/api/backups/.%2E", 404, "no such backup"},
      {"/api/backups/%2E%2E%2Fvorbelune", 404, "no such backup"},
      {"/api/backups/..%2F..%2Fvorbelune.json", 404, "no such backup"},
      {"/api/backups/2027-01-02%2F..", 404, "no such backup"},
      {"/api/backups/2027%2F01%2F02", 404, "no such backup"},
      {"/api/backups/2027-01-02%5C..", 404, "no such backup"},
      // Made into a path unchecked, this one would be the data folder's file.
      {"/api/backups/x%2F..%2F..%2Fvorbelune-2027-01-03", 404, "no such backup"},
      {"/api/backups/2027-01-03", 404, "no such backup"},  // in the data folder, not the backups folder
      {"/api/backups/2027-1-2", 404, "no such backup"},
      {"/api/backups/2027-01-02.json", 404, "no such backup"},
      {"/api/backups/vorbelune-2027-01-02.json", 404, "no such backup"},
      {"/api/backups/2027-01-02%00", 404, "no such backup"},
      {"/api/backups/2027-01-09", 404, "no such backup"},  // no backup that day
      {"/api/backups/2027-01-04", 404, "no such backup"},  // a folder
#ifndef _WIN32
      {"/api/backups/2027-01-05", 404, "no such backup"},  // a link to a file elsewhere
#endif
      // Not the backup route: the page's 404, or the router's redirect.
      {"/api/backups/2027-01-02/", 404, "404 page not found"},
      {"/api/backups/2027/01/02", 404, "404 page not found"},
      {"/api/backups/", 404, "404 page not found"},
      {"/api/backup/2027-01-02", 404, "404 page not found"},
      {"/api%2Fbackups%2F2027-01-02", 404, "404 page not found"},
      {"/api/backups/..", 301, "/api"},
      {"/api/backups/../data", 301, "/api/data"},
  };
  for (const auto& c : cases) {
    const Reply reply = send("GET", c.target);
    if (c.status == 200) {
      expectJson(reply, c.expected, c.target);
    } else if (c.status == 301) {
      EXPECT_EQ(reply.status(), 301) << c.target;
      EXPECT_EQ(reply.header("Location"), c.expected) << c.target;
    } else {
      expectErrorReply(reply, c.status, c.expected, c.target);
    }
  }
}

TEST_F(BackupRoutesTest, WithoutTheTokenEveryNameIsForbiddenAndNothingIsMarked) {
  layDownBackups();
  for (const char* target : {"/api/backups", "/api/backups/2027-01-02", "/api/backups/2027-01-09",
                             "/api/backups/%2e%2e", "/api/backups/2027%2F01%2F02"}) {
    for (const char* method : {"GET", "POST"}) {
      record.last = 0;
      expectErrorReply(send(method, target, false), 403, "forbidden", target);
      EXPECT_EQ(record.last, 0) << target;
    }
  }
}

TEST_F(BackupRoutesTest, OtherMethodsAreRefusedButCountAsActivity) {
  layDownBackups();
  for (const char* target : {"/api/backups", "/api/backups/2027-01-02", "/api/backups/%2e%2e"}) {
    for (const char* method : {"POST", "PUT", "DELETE", "HEAD", "get"}) {
      record.last = 0;
      expectErrorReply(send(method, target), 405, "method", std::string(method) + " " + target);
      EXPECT_GT(record.last, 0) << target;
    }
  }
  EXPECT_EQ(test::readFile(backupAt("2027-01-02")), " {\"solved\": 3}\n");
}

// From the header alone: no body is ever taken, the token and the mark are
// settled before it, and a read goes to a worker, since it waits for the lock.
TEST_F(BackupRoutesTest, PlansTakeNoBodyAndBlockOnlyWithTheToken) {
  const struct {
    const char* method;
    const char* target;
    bool withToken;
    bool mayBlock;
  } cases[] = {
      {"GET", "/api/backups", true, true},       {"GET", "/api/backups/2027-01-02", true, true},
      {"GET", "/api/backups/..%2F", true, true}, {"POST", "/api/backups/2027-01-02", true, false},
      {"GET", "/api/backups", false, false},     {"POST", "/api/backups/2027-01-02", false, false},
  };
  for (const auto& c : cases) {
    Request request = requestFor(c.method, c.target, c.withToken);
    record.last = 0;
    const RequestPlan plan = record.handler()(request);
    const std::string what = std::string(c.method) + " " + c.target + (c.withToken ? "" : " without the token");
    EXPECT_EQ(plan.bodyLimit, 0u) << what;
    EXPECT_EQ(plan.mayBlock, c.mayBlock) << what;
    EXPECT_EQ(plan.trusted, c.withToken) << what;
    EXPECT_EQ(record.last > 0, c.withToken) << what;
  }
}

TEST_F(BackupRoutesTest, AFailureToReadIsAServerErrorWithItsText) {
  layDownBackups();
  platform.failReadsOf = "vorbelune-2027-01-02.json";
  const Reply reply = send("GET", "/api/backups/2027-01-02");
  expectErrorReply(reply, 500, "read " + backupAt("2027-01-02") + ": No space left on device", "a failing read");
}

// A save makes its backup under the lock: a list or a read waits for it.
TEST_F(BackupRoutesTest, ListAndReadWaitForTheSaveLock) {
  layDownBackups();
  for (const char* target : {"/api/backups", "/api/backups/2027-01-02"}) {
    std::unique_lock<std::mutex> saving(record.mu);
    std::atomic<bool> answered = false;
    Reply reply;
    std::thread reader([&] {
      reply = send("GET", target);
      answered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(answered) << target << " was answered while a save held the lock";
    saving.unlock();
    reader.join();
    EXPECT_EQ(reply.status(), 200) << target;
  }
}

}  // namespace
}  // namespace vorbelune
