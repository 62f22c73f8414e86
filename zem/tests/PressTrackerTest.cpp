#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Exception.h"
#include "testsupport/RecordingInput.h"
#include "zem/PressTracker.h"

namespace {

using E = TInputEvent;

constexpr uint8_t kKeyA = 0x41;

class PressTrackerTest : public ::testing::Test {
 protected:
  // The calls ReleaseAll sends, without those made before it.
  std::vector<TInputEvent> Releases() {
    inner.events.clear();
    tracker.ReleaseAll();
    return inner.events;
  }

  TRecordingInput inner;
  TPressTracker tracker{inner};
};

TEST_F(PressTrackerTest, everyCall_isPassedOnUnchanged) {
  tracker.SetCursorPos(-3, 70000);
  tracker.mouse_event(MOUSEEVENTF_MOVE, 5, -2);
  tracker.keybd_event(vk::VK_ESCAPE, 0);
  tracker.keybd_event(vk::VK_ESCAPE, KEYEVENTF_KEYUP);
  inner.layout = [](uint8_t ch) -> int16_t { return ch == 'A' ? 0x141 : -1; };
  EXPECT_EQ(tracker.VkKeyScanA('A'), 0x141);
  tracker.TypeCharacter(0xA3);

  EXPECT_EQ(inner.events, (std::vector<E>{E::Cursor(-3, 70000), E::Mouse(MOUSEEVENTF_MOVE, 5, -2),
                                          E::KeyDown(vk::VK_ESCAPE), E::KeyUp(vk::VK_ESCAPE),
                                          E::Character(0xA3)}));
}

TEST_F(PressTrackerTest, releaseAll_keysWereDown_keysAreUpLatestFirst) {
  tracker.keybd_event(vk::VK_SHIFT, 0);
  tracker.keybd_event(vk::VK_CONTROL, 0);
  tracker.keybd_event(kKeyA, 0);

  EXPECT_EQ(Releases(),
            (std::vector<E>{E::KeyUp(kKeyA), E::KeyUp(vk::VK_CONTROL), E::KeyUp(vk::VK_SHIFT)}));
  EXPECT_FALSE(tracker.KeyDown(vk::VK_SHIFT));
}

TEST_F(PressTrackerTest, releaseAll_someKeysAlreadyReleased_releasesOnlyTheRest) {
  // The special Delete key: Shift up, Delete down and up, then Shift down whether or not it was.
  tracker.keybd_event(vk::VK_SHIFT, KEYEVENTF_KEYUP);
  tracker.keybd_event(vk::VK_DELETE, 0);
  tracker.keybd_event(vk::VK_DELETE, KEYEVENTF_KEYUP);
  tracker.keybd_event(vk::VK_SHIFT, 0);

  EXPECT_TRUE(tracker.KeyDown(vk::VK_SHIFT));
  EXPECT_FALSE(tracker.KeyDown(vk::VK_DELETE));
  EXPECT_EQ(Releases(), (std::vector<E>{E::KeyUp(vk::VK_SHIFT)}));
}

TEST_F(PressTrackerTest, releaseAll_keyPressedTwice_releasedOnce) {
  tracker.keybd_event(kKeyA, 0);
  tracker.keybd_event(kKeyA, 0);

  EXPECT_EQ(Releases(), (std::vector<E>{E::KeyUp(kKeyA)}));
}

TEST_F(PressTrackerTest, releaseAll_buttonsWereDown_buttonsAreUp) {
  tracker.mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0);
  tracker.mouse_event(MOUSEEVENTF_RIGHTDOWN, 0, 0);
  EXPECT_TRUE(tracker.ButtonDown(MOUSEEVENTF_LEFTDOWN));

  EXPECT_EQ(Releases(),
            (std::vector<E>{E::Mouse(MOUSEEVENTF_RIGHTUP), E::Mouse(MOUSEEVENTF_LEFTUP)}));
  EXPECT_FALSE(tracker.ButtonDown(MOUSEEVENTF_LEFTDOWN));
  EXPECT_FALSE(tracker.ButtonDown(MOUSEEVENTF_RIGHTDOWN));
}

TEST_F(PressTrackerTest, releaseAll_clicksCompleted_sendsNothing) {
  // A double click as separate calls, and a press and release carried by one call.
  for (uint32_t flags : {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_LEFTDOWN,
                         MOUSEEVENTF_LEFTUP, MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_RIGHTUP}) {
    tracker.mouse_event(flags, 0, 0);
  }
  tracker.keybd_event(kKeyA, 0);
  tracker.keybd_event(kKeyA, KEYEVENTF_KEYUP);

  EXPECT_TRUE(Releases().empty());
}

TEST_F(PressTrackerTest, releaseAll_calledTwice_secondSendsNothing) {
  tracker.keybd_event(vk::VK_MENU, 0);
  tracker.mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0);
  tracker.ReleaseAll();

  EXPECT_TRUE(Releases().empty());
}

TEST_F(PressTrackerTest, releaseAll_oneReleaseFails_othersSentAndErrorRaised) {
  tracker.keybd_event(vk::VK_SHIFT, 0);
  tracker.keybd_event(vk::VK_CONTROL, 0);
  tracker.mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0);
  inner.failingRelease = vk::VK_CONTROL;
  inner.events.clear();

  EXPECT_THROW(tracker.ReleaseAll(), Exception);
  EXPECT_EQ(inner.events, (std::vector<E>{E::Mouse(MOUSEEVENTF_LEFTUP), E::KeyUp(vk::VK_SHIFT)}));
}

TEST_F(PressTrackerTest, releaseThatFails_keyStillCountsDown) {
  inner.failingRelease = kKeyA;
  tracker.keybd_event(kKeyA, 0);  // the down passes
  EXPECT_THROW(tracker.keybd_event(kKeyA, KEYEVENTF_KEYUP), Exception);

  // The release did not go through, so the key still counts as down.
  EXPECT_TRUE(tracker.KeyDown(kKeyA));
}

}  // namespace
