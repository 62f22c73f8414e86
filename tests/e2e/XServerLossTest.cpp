// The X server goes away while zempc runs (the session ends without a word, the server crashes):
// the window system's libraries end the process at once, and zempc saves its settings as it goes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/e2e/support/ChildProcess.h"
#include "tests/e2e/support/ScopedEnvironment.h"
#include "tests/e2e/support/ZemUnderTest.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

TEST(XServerLossTest, TheSettingsAsTheyAreAreSavedWhenTheXServerGoesAway) {
  // An X server of the test's own, on a display number it picks itself.
  TChildProcess server(TChildOptions{
      "/usr/bin/Xvfb",
      {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
      {},
      false,
      true,
      {}});
  const std::optional<std::string> display = server.ReadLine(20s);
  if (!display || display->empty()) GTEST_SKIP() << "an Xvfb of the test's own did not start";
  TScopedEnvironment environment;
  environment.Set("DISPLAY", ":" + *display);
  environment.Set("ZEM_BACKEND", "x11");

  TZemUnderTest zem([] { return true; });
  // A nudge to the right (Left 202 becomes 207), then a reply that shows it was handled.
  zem.Port().Write(Packet(0xFF, 0x04, 0x01));
  ASSERT_EQ(zem.RequestSettings().size(), 21u) << zem.Log();

  server.Signal(SIGKILL);
  const std::optional<int> status = zem.Process().Wait(15s);
  ASSERT_TRUE(status.has_value()) << "zempc still runs after the X server went away:\n"
                                  << zem.Log();
  EXPECT_THAT(zem.Log(), ::testing::HasSubstr("the settings were saved")) << zem.Log();
  EXPECT_EQ(zem.SavedValue("Left"), TSettingsValue{int64_t{207}}) << zem.Log();
}

}  // namespace
}  // namespace e2e
