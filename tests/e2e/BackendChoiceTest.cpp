// zempc picks its desktop backend from the session at start, names it on standard error, and
// refuses a backend it does not know.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <string>

#include "tests/e2e/support/ChildProcess.h"
#include "tests/e2e/support/TempFolder.h"
#include "tests/e2e/support/Wait.h"
#include "tests/e2e/support/XSession.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;

const char* const X11Notice = "Input: X11 XTest; screen: MIT-SHM";

class BackendChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TXSession::DisplayOpens()) GTEST_SKIP() << "no X display can be opened";
  }

  // Starts zempc on settings of its own (no port) with the given variables on top.
  std::unique_ptr<TChildProcess> Start(std::map<std::string, std::string> environment) {
    environment["XDG_CONFIG_HOME"] = (folder_.Path() / "config").string();
    TChildOptions options;
    options.program = ZEMPC_PROGRAM;
    options.environment = environment;
    options.logFile = folder_.Path() / ("zempc-" + std::to_string(++runs_) + ".log");
    return std::make_unique<TChildProcess>(options);
  }

  // What zempc said at start, once it has said the line naming its paths.
  std::string StartNotice(TChildProcess& zem) {
    WaitUntil([&] { return zem.Log().find("screen:") != std::string::npos; },
              std::chrono::seconds(20));
    return zem.Log();
  }

  TTempFolder folder_;
  int runs_ = 0;
};

TEST_F(BackendChoiceTest, X11ForcedOrChosenByTheSessionIsTheSameAndSaysWhichPathsAreLive) {
  for (const char* forced : {"", "x11"}) {
    SCOPED_TRACE(std::string("ZEM_BACKEND=") + forced);
    auto zem = Start({{"ZEM_BACKEND", forced}, {"XDG_SESSION_TYPE", "x11"}});
    const std::string notice = StartNotice(*zem);
    EXPECT_THAT(notice, HasSubstr(X11Notice));
    EXPECT_THAT(notice, ::testing::Not(HasSubstr("XWayland")));
    const int status = zem->Stop(std::chrono::seconds(10));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << zem->Log();
  }
}

TEST_F(BackendChoiceTest, AWaylandSessionWithoutASupportedProtocolFallsBackAndSaysWhy) {
  auto zem = Start({{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-zem-none"}});
  EXPECT_THAT(StartNotice(*zem),
              HasSubstr("Wayland session without a supported compositor protocol: using "
                        "XWayland; only X11 windows receive input"));
}

TEST_F(BackendChoiceTest, AnUnknownBackendIsAnErrorAtStart) {
  auto zem = Start({{"ZEM_BACKEND", "quartz"}});
  const auto status = zem->Wait(std::chrono::seconds(10));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
  EXPECT_THAT(zem->Log(), HasSubstr("Unknown desktop backend \"quartz\" in ZEM_BACKEND; known "
                                    "backends: x11, wayland-wlr, wayland-kde, wayland-portal."));
}

}  // namespace
}  // namespace e2e
