#include "support/in_process_run.h"

#include "platform/platform.h"
#include "server/launcher/run.h"
#include "support/http_client.h"

namespace vorbelune::testing {

InProcessRun::InProcessRun(std::chrono::milliseconds period, std::chrono::milliseconds limit, Platform& platform)
    : files_(true) {
  RunOptions options;
  options.fixedPort = 0;
  options.idlePeriod = period;
  options.idleLimit = limit;
  done_ = std::async(std::launch::async, [this, options, &platform] {
    return run(
        platform, files_.dir().string(), [this](const std::string& url, Opening) { opened_.set_value(url); },
        [](const StartFailure&) {}, options);
  });
  url_ = opened_.get_future().get();
  port_ = std::stoi(url_.substr(std::string("http://127.0.0.1:").size()));
}

std::string InProcessRun::token() const {
  const std::string page = request(port_, "GET", "/").body;
  const std::size_t at = page.find("ZARN_TOKEN=\"");
  return at == std::string::npos ? "" : page.substr(at + 12, 32);
}

bool InProcessRun::quit(std::chrono::milliseconds wait) {
  if (request(port_, "POST", "/api/quit", {{"X-Zarn-Token", token()}}).body != "bye") return false;
  return ended(wait);
}

}  // namespace vorbelune::testing
