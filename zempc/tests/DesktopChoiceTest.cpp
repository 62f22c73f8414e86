/*
 * Checks ChooseDesktop, which picks a desktop backend from a session environment and the list of
 * backend kinds a build offers. The cases cover following the session type, falling back from
 * Wayland to X11 with a reason, and forcing a backend by name. The Wayland kind's probe says
 * whether the compositor is supported.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Exception.h"
#include "zempc/DesktopChoice.h"

namespace {

// The fallback reason expected whenever a Wayland session ends up on X11; two tests share it.
const char* const XWaylandReason =
    "Wayland session without a supported compositor protocol: using XWayland; only X11 windows "
    "receive input";

TEST(DesktopChoice, FollowsTheSessionAndZemBackend) {
  int waylandProbes = 0;
  // Builds a fresh kind list per case; the Wayland probe returns the case's flag and counts its
  // calls in waylandProbes.
  auto kinds = [&](bool compositorSupported) {
    return std::vector<TDesktopKind>{
        {"x11", TDesktopFamily::X11, {}},
        {"wayland-test", TDesktopFamily::Wayland, [&waylandProbes, compositorSupported] {
           ++waylandProbes;
           return compositorSupported;
         }}};
  };
  struct TCase {
    const char* name;
    // Fields in order: session type, Wayland display, forced backend name.
    TSessionEnvironment session;
    bool compositorSupported;
    TDesktopChoice expected;
  };
  // For example, a Wayland session whose probe returns false yields x11 with XWaylandReason.
  const std::vector<TCase> cases = {
      {"an X11 session", {"x11", "", ""}, true, {"x11", ""}},
      {"no session type, no Wayland display", {"", "", ""}, true, {"x11", ""}},
      {"a Wayland session with a supported compositor",
       {"wayland", "wayland-0", ""},
       true,
       {"wayland-test", ""}},
      {"a Wayland display without a session type",
       {"", "wayland-1", ""},
       true,
       {"wayland-test", ""}},
      {"a Wayland session without a supported protocol",
       {"wayland", "wayland-0", ""},
       false,
       {"x11", XWaylandReason}},
      {"forced X11 in a Wayland session", {"wayland", "wayland-0", "x11"}, true, {"x11", ""}},
      {"an X11 session type wins over a stray Wayland display",
       {"x11", "wayland-0", ""},
       true,
       {"x11", ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TDesktopChoice choice = ChooseDesktop(c.session, kinds(c.compositorSupported));
    EXPECT_EQ(choice.backend, c.expected.backend);
    EXPECT_EQ(choice.fallbackReason, c.expected.fallbackReason);
  }
}

// With no Wayland kind at all, the choice still falls back to x11 and gives the same reason.
TEST(DesktopChoice, AWaylandSessionWithOnlyX11FallsBackAndSaysWhy) {
  const TDesktopChoice choice =
      ChooseDesktop({"wayland", "wayland-0", ""}, {{"x11", TDesktopFamily::X11, {}}});
  EXPECT_EQ(choice.backend, "x11");
  EXPECT_EQ(choice.fallbackReason, XWaylandReason);
}

// A forced name missing from the kinds throws, even in an X11 session, and the message lists the
// known names in the kinds' order.
TEST(DesktopChoice, AnUnknownForcedBackendIsAnErrorNamingTheKnownOnes) {
  const std::vector<TDesktopKind> kinds = {{"x11", TDesktopFamily::X11, {}},
                                           {"wayland-test", TDesktopFamily::Wayland, {}}};
  try {
    ChooseDesktop({"x11", "", "quartz"}, kinds);
    FAIL() << "no error";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(),
              "Unknown desktop backend \"quartz\" in ZEM_BACKEND; known backends: x11, "
              "wayland-test.");
  }
}

}  // namespace
