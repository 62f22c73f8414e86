// The handheld window under a real (virtual) display, with ZEM's end of its pseudo-terminal played
// by the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "protocol/Packets.h"
#include "testsupport/PtyPair.h"
#include "tools/zem-handheld-gui/HandheldWindow.h"

namespace {

using handheld::HandheldLink;
using handheld::HandheldWindow;

bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// ZEM's end: the pseudo-terminal the window made, opened as ZEM opens its port.
class PcEnd {
 public:
  explicit PcEnd(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~PcEnd() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }

  void Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else {
        QApplication::processEvents();
        pollfd out{fd_, POLLOUT, 0};
        poll(&out, 1, 10);
      }
    }
  }

  // Everything the handheld sent until count bytes have come (or ten seconds have passed).
  std::string Receive(size_t count) {
    PumpUntil([&] {
      char chunk[256];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n > 0) received_.append(chunk, static_cast<size_t>(n));
      return received_.size() >= count;
    });
    std::string all = std::move(received_);
    received_.clear();
    return all;
  }

 private:
  int fd_;
  std::string received_;
};

class HandheldWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QApplication::instance() == nullptr) GTEST_SKIP() << "no display";
  }

  void Open(int zoom = 1) {
    window = std::make_unique<HandheldWindow>(std::make_unique<HandheldLink>("", 0), zoom);
    window->show();
    pc = std::make_unique<PcEnd>(window->Link().Path());
    ASSERT_TRUE(pc->Ok());
  }

  void Mouse(QEvent::Type type, Qt::MouseButton button, int x, int y) {
    QWidget* screen = window->Screen();
    const QPointF local(x, y);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, local, screen->mapToGlobal(local), button, held, Qt::NoModifier);
    QApplication::sendEvent(screen, &event);
  }

  std::unique_ptr<HandheldWindow> window;
  std::unique_ptr<PcEnd> pc;
};

TEST_F(HandheldWindowTest, AScreenAnswerShowsItsGreysAtTheRightPixels) {
  Open(2);
  // ZEM's own "Send Screen" comes without a request.
  std::string image(ScreenImageSize, '\0');
  auto set = [&](int x, int y, int grey) {
    char& byte = image[(y * HandheldWidth + x) / 2];
    byte = static_cast<char>(x % 2 == 0 ? (byte & 0x0F) | grey << 4 : (byte & 0xF0) | grey);
  };
  struct Pixel {
    int x, y, grey;
  };
  const Pixel pixels[] = {{0, 0, 15}, {1, 0, 3}, {320, 120, 7}, {639, 239, 9}, {638, 239, 12}};
  for (const Pixel& p : pixels) set(p.x, p.y, p.grey);
  pc->Send(Bytes({0xFF, 0xFF, 0xFF}) + image);
  ASSERT_TRUE(PumpUntil([&] { return window->LogText().contains("screen complete"); }));

  const QImage shown = window->Screen()->grab().toImage();
  ASSERT_EQ(shown.size(), QSize(1280, 480));
  for (const Pixel& p : pixels) {
    for (const QPoint corner : {QPoint(0, 0), QPoint(1, 1)}) {  // both screen pixels at 2x
      const QColor colour = shown.pixelColor(QPoint(p.x * 2, p.y * 2) + corner);
      EXPECT_EQ(colour.red(), p.grey * 17) << p.x << "," << p.y;
      EXPECT_EQ(colour.green(), p.grey * 17) << p.x << "," << p.y;
    }
  }
  EXPECT_EQ(shown.pixelColor(4, 4).red(), 0);  // the rest is black
}

TEST_F(HandheldWindowTest, PressMoveReleaseSendsPenAndButtonPackets) {
  Open();
  // A drag: the pen where it touched, the button down, the pen along, the button up.
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, 10, 20);
  Mouse(QEvent::MouseMove, Qt::LeftButton, 12, 21);  // within a tap's slack: nothing
  Mouse(QEvent::MouseMove, Qt::LeftButton, 300, 60);
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, 300, 60);
  EXPECT_EQ(pc->Receive(12), Bytes({0x00, 10, 20, 0xFF, 2, 1, 0x01, 0x2C, 60, 0xFF, 2, 0}));

  // A tap is a click; the right button a right click; both at the pen's point.
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, 639, 239);
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, 639, 239);
  Mouse(QEvent::MouseButtonPress, Qt::RightButton, 5, 6);
  Mouse(QEvent::MouseButtonRelease, Qt::RightButton, 5, 6);
  EXPECT_EQ(pc->Receive(12), Bytes({0x02, 0x7F, 239, 0xFF, 2, 2, 0x00, 5, 6, 0xFF, 2, 6}));

  // Once the PC reports relative movement on, a drag moves by how far the pen went.
  pc->Send(Bytes({0xFF, cmdRelative, 0}));
  ASSERT_TRUE(PumpUntil([&] { return window->Toggle(cmdRelative)->isChecked(); }));
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, 100, 100);
  Mouse(QEvent::MouseMove, Qt::LeftButton, 110, 95);
  Mouse(QEvent::MouseMove, Qt::LeftButton, 400, 95);  // 290 across: three packets
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, 400, 95);
  EXPECT_EQ(pc->Receive(12), Bytes({0x00, 10, 0xFB, 0x00, 127, 0, 0x00, 127, 0, 0x00, 36, 0}));
}

TEST_F(HandheldWindowTest, AToggleSendsItsStateAndFollowsWhatThePcSends) {
  Open();
  QCheckBox* relative = window->Toggle(cmdRelative);
  QCheckBox* portrait = window->Toggle(cmdOrientation);
  QCheckBox* fullScreen = window->Toggle(cmdFullScreen);
  relative->click();
  EXPECT_EQ(pc->Receive(3), Bytes({0xFF, cmdRelative, 0}));  // on is 0
  portrait->click();
  EXPECT_EQ(pc->Receive(3), Bytes({0xFF, cmdOrientation, 1}));

  // The PC's settings report: landscape, mouse down, full screen, shown, relative off, map Fn
  // off, keyboard on.
  pc->Send(Bytes(
      {0xFF, 1, 0, 0xFF, 3, 1, 0xFF, 6, 1, 0xFF, 7, 0, 0xFF, 9, 1, 0xFF, 0x0D, 0, 0xFF, 0x0E, 1}));
  ASSERT_TRUE(PumpUntil([&] { return window->LogText().contains("recv settings"); }));
  EXPECT_FALSE(portrait->isChecked());
  EXPECT_FALSE(relative->isChecked());
  EXPECT_TRUE(window->Toggle(cmdMouseDown)->isChecked());
  EXPECT_TRUE(fullScreen->isChecked());
  EXPECT_TRUE(window->Toggle(cmdKeyboard)->isChecked());

  // One setting changed on the PC.
  pc->Send(Bytes({0xFF, cmdFullScreen, 0}));
  ASSERT_TRUE(PumpUntil([&] { return !fullScreen->isChecked(); }));
  // Following is not answered: the next bytes are the next click's.
  fullScreen->click();
  EXPECT_EQ(pc->Receive(3), Bytes({0xFF, cmdFullScreen, 1}));
  EXPECT_TRUE(window->LogText().contains("send full-screen on  (FF 06 01)"));
}

TEST_F(HandheldWindowTest, AMissingDeviceIsAClearMessage_andADeviceThatGoesIsToo) {
  {
    HandheldWindow missing(std::make_unique<HandheldLink>("/dev/zem-no-such-tty", 0), 1);
    missing.show();
    EXPECT_TRUE(missing.StatusText().contains("no such device: /dev/zem-no-such-tty"))
        << missing.StatusText().toStdString();
    EXPECT_FALSE(missing.RefreshButton()->isEnabled());
    missing.Toggle(cmdKeyboard)->click();  // nothing to send it on, and no harm
    QApplication::processEvents();
  }

  // A device that disappears: the other end of a pseudo-terminal used as the device goes.
  TPtyPair cable;
  HandheldWindow window(std::make_unique<HandheldLink>(cable.SlavePath(), 0), 1);
  window.show();
  ASSERT_TRUE(window.StatusText().contains("open at 115000 baud"))
      << window.StatusText().toStdString();
  cable.CloseMaster();
  ASSERT_TRUE(PumpUntil([&] { return window.StatusText().contains("has gone"); }))
      << window.StatusText().toStdString();
  EXPECT_FALSE(window.RefreshButton()->isEnabled());
  window.Toggle(cmdKeyboard)->click();
  QApplication::processEvents();
}

}  // namespace

// One QApplication for all the tests, made only when there is a display: listing the tests (as the
// build does) needs none.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<QApplication> app;
  const bool display = !qgetenv("DISPLAY").isEmpty() || !qgetenv("QT_QPA_PLATFORM").isEmpty();
  if (!::testing::GTEST_FLAG(list_tests) && display) {
    app = std::make_unique<QApplication>(argc, argv);
  }
  return RUN_ALL_TESTS();
}
