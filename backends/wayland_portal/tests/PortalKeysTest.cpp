// The keys the remote-desktop synthesiser sends for characters of a German layout: the layout is
// the seat's keymap of a headless KWin given a German one (scripts/test-wayland.sh starts it), the
// session a fake that records what it is sent. Without that compositor the test is skipped.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "backends/wayland_common/WaylandConnection.h"
#include "backends/wayland_portal/PortalInputSynth.h"
#include "backends/wayland_portal/RemoteSession.h"
#include "platform/Exception.h"

namespace {

class TKeyRecordingSession : public IRemoteSession {
 public:
  void Start() override {}
  const TSharedStream& Stream() const override { return stream_; }
  int OpenPipeWire() override { return -1; }
  void PointerMotionAbsolute(double, double) override {}
  void PointerMotionRelative(double, double) override {}
  void PointerButton(int32_t, bool) override {}
  void KeyboardKeycode(uint32_t keycode, bool down) override { sent.push_back(Key(keycode, down)); }
  bool KeyboardKeysym(uint32_t keysym, bool down) override {
    sent.push_back("keysym " + std::to_string(keysym) + (down ? " down" : " up"));
    return true;
  }
  bool Live() const override { return true; }
  void SetClosedHandler(TClosed) override {}
  std::string Description() const override { return "recording"; }

  static std::string Key(uint32_t keycode, bool down) {
    return "key " + std::to_string(keycode) + (down ? " down" : " up");
  }

  std::vector<std::string> sent;

 private:
  TSharedStream stream_;
};

std::string Down(uint32_t keycode) {
  return TKeyRecordingSession::Key(keycode, true);
}
std::string Up(uint32_t keycode) {
  return TKeyRecordingSession::Key(keycode, false);
}

// Characters on AltGr's levels go as the keys that type them, with AltGr and Shift as the level
// needs, a Shift the user holds let go for the third level and held again after; none goes as a
// keysym, and a character of no level is reported, not sent.
TEST(PortalGermanLayoutTest, AltGrCharactersGoAsKeysWithTheModifiersOfTheirLevel) {
  const char* layout = std::getenv("ZEM_KWIN_LAYOUT");
  if (std::getenv("WAYLAND_DISPLAY") == nullptr || layout == nullptr || std::string(layout) != "de")
    GTEST_SKIP() << "No compositor with a German layout (scripts/test-wayland.sh starts one)";
  TWaylandConnection connection;
  TKeyRecordingSession session;
  std::vector<std::string> reports;
  TPortalInputSynth input(session, connection,
                          [&](const std::string& line) { reports.push_back(line); });

  const struct {
    const char* what;
    uint8_t ch;
    bool shiftHeld;
    std::vector<std::string> sent;
  } cases[] = {
      {"@", '@', false, {Down(KEY_RIGHTALT), Down(KEY_Q), Up(KEY_Q), Up(KEY_RIGHTALT)}},
      {"|", '|', false, {Down(KEY_RIGHTALT), Down(KEY_102ND), Up(KEY_102ND), Up(KEY_RIGHTALT)}},
      {"£ (fourth level)",
       0xA3,
       false,
       {Down(KEY_LEFTSHIFT), Down(KEY_RIGHTALT), Down(KEY_3), Up(KEY_3), Up(KEY_RIGHTALT),
        Up(KEY_LEFTSHIFT)}},
      {"q", 'q', false, {Down(KEY_Q), Up(KEY_Q)}},
      {"@ with Shift held",
       '@',
       true,
       {Up(KEY_LEFTSHIFT), Down(KEY_RIGHTALT), Down(KEY_Q), Up(KEY_Q), Up(KEY_RIGHTALT),
        Down(KEY_LEFTSHIFT)}},
      {"£ with Shift held",
       0xA3,
       true,
       {Down(KEY_RIGHTALT), Down(KEY_3), Up(KEY_3), Up(KEY_RIGHTALT)}},
      {"é, on no level", 0xE9, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.shiftHeld) input.keybd_event(vk::VK_SHIFT, 0);
    session.sent.clear();
    input.TypeCharacter(c.ch);
    EXPECT_EQ(session.sent, c.sent);
    if (c.shiftHeld) input.keybd_event(vk::VK_SHIFT, KEYEVENTF_KEYUP);
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("eacute"), std::string::npos) << reports[0];
  session.sent.clear();
  input.ReleaseAll();
  EXPECT_TRUE(session.sent.empty()) << "still held: " << session.sent.front();
}

}  // namespace
