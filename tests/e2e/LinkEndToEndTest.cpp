// zempc's link under stress, as a whole program: menu commands typed while a screen answer goes
// out at the cable's pace, and ending the program while an answer goes out or waits for a handheld
// that has stopped reading.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/Wait.h"
#include "tests/e2e/support/XSession.h"
#include "tests/e2e/support/ZemUnderTest.h"

// Xlib's macros (None, Status, ...) clash with other headers: it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr size_t AnswerSize = 3 + 76800;
// The cable's pace: 115000 baud, 10 bits a byte.
constexpr double BytesPerSecond = 115000.0 / 10;

TBytes Join(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

bool ExitedCleanly(int status) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Plays a handheld that reads the screen answer at the cable's pace, on a thread of its own.
class TPacedReader {
 public:
  TPacedReader(TPtyPort& port, size_t count) : port_(port), count_(count) {
    thread_ = std::thread([this] { Run(); });
  }
  ~TPacedReader() {
    stop_ = true;
    Join();
  }

  size_t Received() const { return received_.load(); }
  // The bytes read, once the reader has ended (Join).
  const TBytes& Bytes() const { return bytes_; }

  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    const auto start = Clock::now();
    const auto quietLimit = 3s;  // the answer is over when nothing comes for this long
    auto lastByte = start;
    while (!stop_ && bytes_.size() < count_ && Clock::now() - lastByte < quietLimit) {
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      const size_t due = std::min(count_, static_cast<size_t>(elapsed * BytesPerSecond) + 1);
      if (due > bytes_.size()) {
        const TBytes more = port_.Read(due - bytes_.size(), 1ms);
        if (!more.empty()) lastByte = Clock::now();
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        received_ = bytes_.size();
      }
      std::this_thread::sleep_for(5ms);
    }
  }

  TPtyPort& port_;
  size_t count_;
  TBytes bytes_;
  std::atomic<size_t> received_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The bytes zempc has written that the handheld has not read yet.
int Unread(TPtyPort& port) {
  int count = 0;
  ioctl(port.MasterFd(), FIONREAD, &count);
  return count;
}

// Whether process pid has the device open.
bool HoldsDevice(pid_t pid, const std::string& device) {
  std::error_code error;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(entry.path(), linkError) == device) return true;
  }
  return false;
}

class LinkEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TXSession::DisplayOpens()) GTEST_SKIP() << "no X display can be opened";
    x_ = std::make_unique<TXSession>();
  }

  void Start() { zem_ = std::make_unique<TZemUnderTest>(*x_); }

  void Send(const TBytes& bytes) { zem_->Port().Write(bytes); }

  // Presses the keys (keysyms) in order and releases them in reverse, through XTest.
  void Chord(std::initializer_list<KeySym> keys) {
    Display* display = x_->Handle();
    std::vector<KeyCode> codes;
    for (KeySym key : keys) codes.push_back(XKeysymToKeycode(display, key));
    for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
      XTestFakeKeyEvent(display, *code, False, CurrentTime);
    }
    XSync(display, False);
  }

  void FocusZem() {
    XSetInputFocus(x_->Handle(), zem_->Window(), RevertToPointerRoot, CurrentTime);
    XSync(x_->Handle(), False);
  }

  // Sends SIGTERM and measures the time until zempc has ended.
  std::chrono::milliseconds TimeToExit(int& status) {
    const auto start = Clock::now();
    status = zem_->Terminate(10s);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  }

  std::unique_ptr<TXSession> x_;
  std::unique_ptr<TZemUnderTest> zem_;
};

// The keys wait while the answer goes out (input is held back for the whole transfer) and then run
// one after the other: each port command must finish before the next one starts.
TEST_F(LinkEndToEndTest, MenuCommandsTypedDuringAPacedScreenTransferRunInTurnAfterIt) {
  Start();
  FocusZem();
  Send(Packet(0xFF, 0xFF, 0xFF));
  TPacedReader handheld(zem_->Port(), AnswerSize + 3);
  ASSERT_TRUE(WaitUntil([&] { return handheld.Received() >= 3; }));

  // "Always Mouse Down" on, then COM1 (the open port) three times: closed, open, closed.
  Chord({XK_Alt_L, XK_s});
  Chord({XK_Return});
  for (int i = 0; i < 3; ++i) {
    Chord({XK_Alt_L, XK_c});
    Chord({XK_Return});
  }
  const size_t receivedWhileTyping = handheld.Received();
  handheld.Join();
  EXPECT_LT(receivedWhileTyping, AnswerSize) << "the keys came after the transfer";

  // The whole answer, then the mouse-down command over the link that was still open.
  const TBytes& line = handheld.Bytes();
  ASSERT_EQ(line.size(), AnswerSize + 3) << "running " << zem_->Process().Running() << "\n"
                                         << zem_->Log();
  EXPECT_EQ(TBytes(line.begin() + AnswerSize, line.end()), Packet(0xFF, 0x03, 0x01));

  ASSERT_TRUE(zem_->Process().Running()) << zem_->Log();
  EXPECT_TRUE(WaitUntil([&] {
    return !HoldsDevice(zem_->Process().Pid(), zem_->Port().SlavePath());
  })) << "the link should end closed";

  int status = 0;
  TimeToExit(status);
  EXPECT_TRUE(ExitedCleanly(status)) << "wait status " << status << "\n" << zem_->Log();
  EXPECT_EQ(zem_->SavedValue("COM"), std::optional<TSettingsValue>(int64_t{0}));
  EXPECT_EQ(zem_->SavedValue("Mouse down"), std::optional<TSettingsValue>(int64_t{1}));
}

// A handheld that stops reading in the middle of a screen answer, with a key held down: SIGTERM
// ends zempc at once, the settings are saved and the key comes up.
TEST_F(LinkEndToEndTest, SigtermWhileAWriteWaitsForAHandheldThatStoppedReading) {
  Start();
  const unsigned int shift = 1u << 0;
  Send(Packet(0xFF, 0x03, 0x01));                                    // mouse down on: to be saved
  Send(Join({Packet(0xFF, 0x0E, 0x01), Packet(0xFF, 0x0A, 0x01)}));  // keyboard on, Shift down
  ASSERT_TRUE(WaitUntil([&] { return (x_->PointerState() & shift) != 0; }));

  Send(Packet(0xFF, 0xFF, 0xFF));
  const TBytes read = zem_->Port().Read(20000, 30s);
  ASSERT_EQ(read.size(), 20000u);
  // The line's buffer fills up and stays full: zempc's write waits.
  int unread = -1;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const int before = Unread(zem_->Port());
        std::this_thread::sleep_for(200ms);
        unread = Unread(zem_->Port());
        return unread > 0 && unread == before;
      },
      20s));

  int status = 0;
  const auto took = TimeToExit(status);
  std::printf("SIGTERM to exit while a write waits: %lld ms (%d bytes unread)\n",
              static_cast<long long>(took.count()), unread);
  EXPECT_TRUE(ExitedCleanly(status)) << "wait status " << status << "\n" << zem_->Log();
  EXPECT_LT(took, 2s);
  EXPECT_EQ(zem_->SavedValue("Mouse down"), std::optional<TSettingsValue>(int64_t{1}));
  EXPECT_TRUE(WaitUntil([&] { return (x_->PointerState() & shift) == 0; }))
      << "Shift is still down";
}

// A save that fails after SIGTERM must not wait for a click that nobody gives: the error goes to
// the standard error stream, the key comes up and zempc ends.
TEST_F(LinkEndToEndTest, SigtermWithASaveThatFailsReleasesTheKeysAndEndsWithoutABox) {
  Start();
  const unsigned int shift = 1u << 0;
  Send(Join({Packet(0xFF, 0x0E, 0x01), Packet(0xFF, 0x0A, 0x01)}));  // keyboard on, Shift down
  ASSERT_TRUE(WaitUntil([&] { return (x_->PointerState() & shift) != 0; }));
  // A folder where the file should be: replacing it fails, whoever runs the test.
  std::filesystem::remove(zem_->SettingsFile());
  std::filesystem::create_directories(zem_->SettingsFile() / "in-the-way");

  int status = 0;
  const auto took = TimeToExit(status);
  std::printf("SIGTERM to exit with a failing save: %lld ms\n",
              static_cast<long long>(took.count()));
  EXPECT_TRUE(ExitedCleanly(status)) << "wait status " << status << "\n" << zem_->Log();
  EXPECT_LT(took, 2s);
  EXPECT_NE(zem_->Log().find("Cannot save"), std::string::npos) << zem_->Log();
  EXPECT_TRUE(WaitUntil([&] { return (x_->PointerState() & shift) == 0; }))
      << "Shift is still down";
}

// SIGTERM while an answer goes out at the cable's pace ends the answer there, not at its end.
TEST_F(LinkEndToEndTest, SigtermDuringAPacedScreenTransferEndsItAtOnce) {
  Start();
  Send(Packet(0xFF, 0xFF, 0xFF));
  TPacedReader handheld(zem_->Port(), AnswerSize);
  ASSERT_TRUE(WaitUntil([&] { return handheld.Received() >= 20000; }, 30s));

  int status = 0;
  const auto took = TimeToExit(status);
  handheld.Join();
  std::printf("SIGTERM to exit during a paced transfer: %lld ms (%zu of %zu bytes sent)\n",
              static_cast<long long>(took.count()), handheld.Bytes().size(), AnswerSize);
  EXPECT_TRUE(ExitedCleanly(status)) << "wait status " << status << "\n" << zem_->Log();
  EXPECT_LT(took, 2s);
  EXPECT_LT(handheld.Bytes().size(), AnswerSize - 11500) << "the answer went on after SIGTERM";
  EXPECT_EQ(zem_->SavedValue("COM"), std::optional<TSettingsValue>(int64_t{1}));
}

}  // namespace
}  // namespace e2e
