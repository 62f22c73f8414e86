// The whole serial link, TComThread with its reader, over a pseudo-terminal pair.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "backends/serial_posix/PosixSerialPortFactory.h"
#include "classlib/MessageQueue.h"
#include "comthread/ComThread.h"
#include "platform/Exception.h"
#include "testsupport/MainThreadPump.h"
#include "testsupport/PtyPair.h"

using namespace std::chrono_literals;

namespace {

class LinkOverPtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only port 1 maps to the slave side of the pty. Every other port gets an empty path, so the
    // factory treats it as a port that does not exist.
    ports.SetDeviceMapping([this](uint32_t port) { return port == 1 ? pty.SlavePath() : ""; });
    comm = MakeLink();
  }

  // A link with the main window's settings on COM1.
  std::unique_ptr<TComThread> MakeLink() {
    auto link = std::make_unique<TComThread>(nullptr, mainThread, ports);
    link->SetBaud(115000);
    link->SetPacketSize(3);
    link->SetTimeout(0);
    link->SetPort(1);
    return link;
  }

  // Keeps each delivered block together with its sender, so a test can check both the bytes and
  // that the link's reader delivered them.
  void RecordDeliveries() {
    comm->OnPacketReceived = [this](TComport* sender, AnsiString& buffer) {
      blocks.push_back(buffer);
      senders.push_back(sender);
    };
  }

  bool PumpUntil(const std::function<bool()>& condition) {
    return ::PumpUntil(mainThread, condition);
  }

  TPtyPair pty;
  TPosixSerialPortFactory ports;
  TMessageQueue mainThread;
  std::vector<std::string> blocks;
  std::vector<TComport*> senders;
  std::unique_ptr<TComThread> comm;
};

TEST_F(LinkOverPtyTest, BlocksOfOneToThreeBytesArriveWithTheirZeroBytes) {
  RecordDeliveries();
  comm->ComInit();
  ASSERT_TRUE(comm->PortOpen()) << comm->ErrorText();

  // The blocks are built with explicit lengths, so leading and embedded zero bytes are kept. A
  // plain literal would end at its first zero.
  const std::vector<std::string> sent = {std::string("\x00", 1), std::string("\x00\x01", 2),
                                         std::string("\xFF\x00\x00", 3), "\x01\x2C\x78"};
  for (const std::string& block : sent) {
    const size_t before = blocks.size();
    pty.Send(block);
    // The next block is sent only after the previous one has been delivered, so each send arrives
    // as a block of its own.
    ASSERT_TRUE(PumpUntil([&] { return blocks.size() > before; }));
  }
  EXPECT_EQ(blocks, sent);
  for (TComport* sender : senders) EXPECT_EQ(sender, comm->Reader());

  comm->Write(std::string("\xFF\x01\x00", 3));
  EXPECT_EQ(pty.Receive(3), std::string("\xFF\x01\x00", 3));
}

TEST_F(LinkOverPtyTest, ComCloseWhileTheReaderWaitsInSynchronizeDropsThatBlock) {
  RecordDeliveries();
  comm->ComInit();
  ASSERT_TRUE(comm->PortOpen()) << comm->ErrorText();
  pty.Send("abc");
  // The main thread does not pump: the reader waits inside the hand-over.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Waits, without pumping, until the reader has posted its hand-over to the main thread's queue.
  // The block is then pending when ComClose runs.
  while (mainThread.Empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(mainThread.Empty());

  // The posted block is never delivered, and the close releases the device, so the ComInit below
  // can open it again.
  comm->ComClose();
  EXPECT_EQ(comm->Reader(), nullptr);
  EXPECT_TRUE(blocks.empty());

  // The port is free again.
  comm->ComInit();
  EXPECT_TRUE(comm->PortOpen()) << comm->ErrorText();
}

TEST_F(LinkOverPtyTest, AStopIsNeverMissedWhateverMomentItComes) {
  for (int round = 0; round < 50; ++round) {
    comm->ComInit();
    ASSERT_NE(comm->Reader(), nullptr);
    // Odd rounds sleep round × 20 µs before closing, for example 620 µs in round 31. The stop thus
    // comes at different moments of the reader's start; even rounds close at once.
    if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(round * 20));
    comm->ComClose();  // returns although no byte ever comes
    ASSERT_EQ(comm->Reader(), nullptr);
  }
}

TEST_F(LinkOverPtyTest, AHandlerThatRaisesEndsTheReaderAndWritesStillWork) {
  std::vector<std::string> reports;
  comm->OnReaderError = [&](const std::string& message) { reports.push_back(message); };
  // Every delivery throws. The reader passes the message to OnReaderError and stops, while the
  // port stays open for writing.
  comm->OnPacketReceived = [](TComport*, AnsiString&) { throw Exception("Send Error: 5"); };
  comm->ComInit();
  pty.Send("abc");
  ASSERT_TRUE(PumpUntil([&] { return !reports.empty() && !comm->Reader()->Running(); }));
  EXPECT_EQ(reports, std::vector<std::string>{"Send Error: 5"});
  EXPECT_TRUE(comm->PortOpen());

  comm->Write(AnsiString("xyz"));
  EXPECT_EQ(pty.Receive(3), "xyz");
  comm->ComClose();
}

TEST_F(LinkOverPtyTest, TheOtherEndClosingEndsTheReaderWithAReadError) {
  comm->ComInit();
  ASSERT_TRUE(comm->PortOpen()) << comm->ErrorText();
  // Closing the master hangs up the slave side. The read then fails with EIO (5), and the later
  // write fails with the same errno.
  pty.CloseMaster();
  // The reader ends (rather than spinning on the hang-up) and says why.
  ASSERT_TRUE(
      PumpUntil([&] { return !comm->ReaderError().empty() && !comm->Reader()->Running(); }));
  EXPECT_EQ(comm->ReaderError(), "Read Error: 5");
  EXPECT_TRUE(comm->PortOpen());

  try {
    comm->Write(AnsiString("abc"));
    ADD_FAILURE() << "a write to a hung-up line succeeded";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Send Error: 5");
  }
  comm->ComClose();
}

TEST_F(LinkOverPtyTest, ASecondOpenOfTheSameDeviceFails) {
  comm->ComInit();
  ASSERT_TRUE(comm->PortOpen()) << comm->ErrorText();

  // The first link holds the device's flock and TIOCEXCL, so this open fails with EBUSY, which the
  // link reports as unavailable.
  auto second = MakeLink();
  second->ComInit();
  EXPECT_FALSE(second->PortOpen());
  EXPECT_EQ(second->ErrorText(), "Comport Unavailable.");

  comm->ComClose();
  // Once the first link has closed, the lock is gone and the same second link opens.
  second->ComInit();
  EXPECT_TRUE(second->PortOpen()) << second->ErrorText();
}

TEST_F(LinkOverPtyTest, APortWithoutDeviceIsUnavailable) {
  // Port 2 maps to an empty path, so no device is opened for it.
  comm->SetPort(2);
  comm->ComInit();
  EXPECT_FALSE(comm->PortOpen());
  EXPECT_EQ(comm->ErrorText(), "Comport Unavailable.");
}

}  // namespace
