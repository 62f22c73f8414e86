/*
 * Tests TComThread and its reader against a fake port factory and a message queue that serves as
 * the main thread. The fixture builds one component on that queue and factory. Each test drives
 * the fake port to shape what the reader sees: it feeds bytes, fails a step or a read, or stalls
 * writes. PumpUntil then runs the queue's posted jobs on the test thread, so hand-overs and error
 * reports arrive there. The cases cover defaults, setters, what InitPort hands the port, the open
 * and closed states, delivery, stops during a hand-over, nested calls while busy, failures to
 * start a reader, writes that wait, and reader errors.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "classlib/MessageQueue.h"
#include "comthread/ComThread.h"
#include "platform/Exception.h"
#include "testsupport/FakeSerialDevice.h"
#include "testsupport/MainThreadPump.h"

using namespace std::chrono_literals;
using Step = TFakePort::Step;

namespace {

// Runs the action and returns the message of the Exception it raises. Returns "(no exception)"
// when nothing is raised, so a comparison fails with a readable value; exceptions of other types
// pass through.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& error) {
    return error.Message();
  }
  return "(no exception)";
}

// Each test gets a fresh component. port refers to the factory's own pointer, so assigning a new
// fake to it replaces the factory's port.
class ComThreadTest : public ::testing::Test {
 protected:
  // Records every delivery: the block, its sender and the thread it ran on.
  void RecordDeliveries() {
    comm->OnPacketReceived = [this](TComport* sender, AnsiString& buffer) {
      blocks.push_back(buffer);
      senders.push_back(sender);
      deliveryThreads.push_back(std::this_thread::get_id());
    };
  }

  // The default packet size of 3 makes short feeds split into several blocks. The assertion stops
  // the test if ComInit did not create a reader.
  void OpenLink(uint32_t packetSize = 3) {
    comm->SetPacketSize(packetSize);
    comm->ComInit();
    ASSERT_NE(comm->Reader(), nullptr);
  }

  // Delegates to the support helper of the same name, bound to this fixture's queue.
  bool PumpUntil(const std::function<bool()>& condition) {
    return ::PumpUntil(mainThread, condition);
  }

  // Counts the reads the reader has asked the fake for. A count that grows shows the reader has
  // looped past a block.
  size_t ReadRequests() { return port->Get(&TFakePort::readRequests).size(); }

  TMessageQueue mainThread;
  TFakePortFactory ports;
  std::shared_ptr<TFakePort>& port = ports.port;
  std::vector<std::string> blocks;
  std::vector<TComport*> senders;
  std::vector<std::thread::id> deliveryThreads;
  // Declared last, so it is destroyed first: the component goes before the queue and the factory
  // that it holds references to.
  std::unique_ptr<TComThread> comm = std::make_unique<TComThread>(nullptr, mainThread, ports);
};

// The expected values mirror the member initialisers in the header.
TEST_F(ComThreadTest, NewComponentHasDefaultsAndNoLink) {
  EXPECT_EQ(comm->BufSize(), 128u);
  EXPECT_EQ(comm->Baud(), 19200u);
  EXPECT_EQ(comm->DataBits(), 8u);
  EXPECT_EQ(comm->Parity(), TParity::none);
  EXPECT_EQ(comm->StopBits(), TStopBits::s1);
  EXPECT_EQ(comm->Port(), 1u);
  EXPECT_EQ(comm->PacketSize(), 80u);
  EXPECT_EQ(comm->Timeout(), 100u);
  EXPECT_FALSE(comm->OnPacketReceived);
  EXPECT_FALSE(comm->PortOpen());
  EXPECT_EQ(comm->ErrorText(), "");
  EXPECT_EQ(comm->Reader(), nullptr);

  // With no link, ComClose returns at once. Write records the error instead of raising.
  comm->ComClose();
  const uint8_t bytes[] = {1, 2, 3};
  comm->Write(bytes, 3);
  EXPECT_FALSE(comm->PortOpen());
  EXPECT_EQ(comm->ErrorText(), "Com not initialized.");
  comm.reset();
  // Neither ComClose nor Write opens the port.
  EXPECT_EQ(port->opens, 0);
}

// For each setter: while a link is open, it raises its own message and keeps the old value; after
// ComClose, it stores the new value.
TEST_F(ComThreadTest, SettersRaiseTheirMessageWhileOpenAndStoreOtherwise) {
  struct Case {
    std::function<void(TComThread&)> set;
    std::function<bool(TComThread&)> stored;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[](TComThread& c) { c.SetBufSize(4096); }, [](TComThread& c) { return c.BufSize() == 4096; },
       "Buffer can only be resized before ComInit()!"},
      {[](TComThread& c) { c.SetBaud(115000); }, [](TComThread& c) { return c.Baud() == 115000; },
       "Baud rate can only be set before ComInit()!"},
      {[](TComThread& c) { c.SetDataBits(7); }, [](TComThread& c) { return c.DataBits() == 7; },
       "Data bits can only be set before ComInit()!"},
      {[](TComThread& c) { c.SetParity(TParity::space); },
       [](TComThread& c) { return c.Parity() == TParity::space; },
       "Parity can only be set before ComInit()!"},
      {[](TComThread& c) { c.SetStopBits(TStopBits::s2); },
       [](TComThread& c) { return c.StopBits() == TStopBits::s2; },
       "Stop bits can only be set before ComInit()!"},
      {[](TComThread& c) { c.SetPort(4); }, [](TComThread& c) { return c.Port() == 4; },
       "Port can only be set before ComInit()!"},
      {[](TComThread& c) { c.SetPacketSize(9); }, [](TComThread& c) { return c.PacketSize() == 9; },
       "Packet Size can only be set before ComInit()!"},
      {[](TComThread& c) { c.SetTimeout(0); }, [](TComThread& c) { return c.Timeout() == 0; },
       "Timeout can only be set before ComInit()!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A component of its own per case, so each case starts from the defaults with a link open.
    TComThread fresh(nullptr, mainThread, ports);
    fresh.ComInit();
    ASSERT_NE(fresh.Reader(), nullptr);
    EXPECT_EQ(MessageOf([&] { c.set(fresh); }), c.message);
    EXPECT_FALSE(c.stored(fresh));
    EXPECT_NE(fresh.Reader(), nullptr);

    fresh.ComClose();
    c.set(fresh);
    EXPECT_TRUE(c.stored(fresh));
  }
}

// Checks the cross-test that SetDataBits and SetStopBits make between 1.5 stop bits and more than
// 5 data bits.
TEST_F(ComThreadTest, OneAndAHalfStopBitsOnlyWithFiveDataBits) {
  const std::string combination =
      "1.5 Stop Bits with 6,7, or 8 Data Bits is an invalid combination";

  // With 8 data bits, even without a link.
  EXPECT_EQ(MessageOf([&] { comm->SetStopBits(TStopBits::s1_5); }), combination);
  EXPECT_EQ(comm->StopBits(), TStopBits::s1);

  comm->SetDataBits(5);
  comm->SetStopBits(TStopBits::s1_5);
  // Every value above 5 is refused, the largest uint32_t included.
  for (uint32_t refused : {6u, 8u, 9u, 0xFFFFFFFFu}) {
    EXPECT_EQ(MessageOf([&] { comm->SetDataBits(refused); }), combination) << refused;
  }
  EXPECT_EQ(comm->DataBits(), 5u);
  comm->SetDataBits(5);
  // Zero passes, because only values greater than 5 are tested.
  comm->SetDataBits(0);  // the test is for more than 5 only

  // The combination takes precedence over the open-link message.
  comm->SetDataBits(5);
  OpenLink();
  // SetDataBits tests the combination before RaiseIfOpen, so with a link open it is the
  // combination message that comes out.
  EXPECT_EQ(MessageOf([&] { comm->SetDataBits(8); }), combination);
  // 5 passes the combination test and then meets the open-link check.
  EXPECT_EQ(MessageOf([&] { comm->SetDataBits(5); }),
            "Data bits can only be set before ComInit()!");
  // dataBits_ is 5 here, so s1_5 passes the combination test and reaches the open-link check.
  EXPECT_EQ(MessageOf([&] { comm->SetStopBits(TStopBits::s1_5); }),
            "Stop bits can only be set before ComInit()!");
  comm->ComClose();

  // From 5 data bits with 1.5 stop bits to 8 with 1: stop bits first.
  comm->SetStopBits(TStopBits::s1);
  comm->SetDataBits(8);
  EXPECT_EQ(comm->DataBits(), 8u);
}

TEST_F(ComThreadTest, InitPortHandsThePropertiesToThePort) {
  comm->SetPort(3);
  comm->SetBaud(115000);
  // 0x107 cast to uint8_t gives 0x07, so ByteSize becomes 7.
  comm->SetDataBits(0x107);  // the port's byte-size field takes the low 8 bits
  comm->SetParity(TParity::mark);
  comm->SetStopBits(TStopBits::s2);
  comm->SetBufSize(76800);
  comm->SetTimeout(0);
  OpenLink(3);

  EXPECT_TRUE(comm->PortOpen());
  EXPECT_EQ(port->openedPort, 3u);
  EXPECT_EQ(port->setState.BaudRate, 115000u);
  EXPECT_EQ(port->setState.ByteSize, 7);
  // TParity::mark has code 3 and reaches the port unchanged.
  EXPECT_EQ(port->setState.Parity, 3);
  EXPECT_EQ(port->setState.StopBits, 2);
  // InitPort writes only the three read fields. The write fields keep what the fake's
  // GetCommTimeouts returned.
  EXPECT_EQ(port->setTimeouts.WriteTotalTimeoutMultiplier, 80u);  // the port's own, kept
  EXPECT_EQ(port->setTimeouts.WriteTotalTimeoutConstant, 90u);
  // SetupComm receives bufSize_ for both the input and the output queue.
  EXPECT_EQ(port->inQueue, 76800u);
  EXPECT_EQ(port->outQueue, 76800u);
  ASSERT_TRUE(port->WaitForReadWaiting(10s));
  // The first read asks for exactly the packet size.
  EXPECT_EQ(port->Get(&TFakePort::readRequests).front(), 3u);
}

TEST_F(ComThreadTest, ReadTimeoutsFollowTimeout) {
  struct Case {
    uint32_t timeout, interval, multiplier;
  };
  for (const Case& c : std::vector<Case>{
           {0, 1, 1}, {9, 1, 1}, {10, 2, 2}, {100, 11, 11}, {0xFFFFFFFF, 429496730, 429496730}}) {
    SCOPED_TRACE(c.timeout);
    // Closed first, because SetTimeout raises while a link is open.
    comm->ComClose();
    comm->SetTimeout(c.timeout);
    comm->ComInit();
    EXPECT_EQ(port->setTimeouts.ReadIntervalTimeout, c.interval);
    EXPECT_EQ(port->setTimeouts.ReadTotalTimeoutMultiplier, c.multiplier);
    EXPECT_EQ(port->setTimeouts.ReadTotalTimeoutConstant, c.timeout);
  }
}

// For each step of InitPort, a failure is recorded without raising, drops any reader and leaves no
// port open.
TEST_F(ComThreadTest, FailureAtEachStepOfInitPortIsRecordedAndClosesThePort) {
  struct Case {
    Step step;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Step::Open, "Comport Unavailable."},
      {Step::GetCommState, "GetCommState Failed."},
      {Step::SetCommState, "SetCommState Failed."},
      {Step::GetCommTimeouts, "GetCommTimeouts Failed."},
      {Step::SetCommTimeouts, "SetCommTimeouts Failed."},
      {Step::SetupComm, "SetupComm Failed - try reducing buffer size."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh fake per case, so the open and close counters start at zero.
    port = std::make_shared<TFakePort>();
    comm->ComInit();  // a working link first: the failure must clear PortOpen
    ASSERT_TRUE(comm->PortOpen());
    port->failAt = c.step;

    EXPECT_NO_THROW(comm->ComInit());
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_EQ(comm->ErrorText(), c.message);
    EXPECT_EQ(comm->Reader(), nullptr);
    // The first link's port is closed by CloseLink, and whatever the failed open took is released
    // by device_.reset().
    EXPECT_EQ(port->closes, port->opens);

    // The setters work again and the next ComInit can succeed.
    comm->SetPort(2);
    port->failAt = Step::None;
    comm->ComInit();
    EXPECT_TRUE(comm->PortOpen());
    // A successful ComInit does not clear errorText_; only failures assign it.
    EXPECT_EQ(comm->ErrorText(), c.message);  // never cleared
    comm->ComClose();
    comm->SetPort(1);
  }
}

// Walks through the states: open, closed, closed and noticed by Write, then open again.
TEST_F(ComThreadTest, StatesAcrossOpenCloseAndWrite) {
  OpenLink();  // Open
  EXPECT_TRUE(comm->PortOpen());

  comm->ComClose();  // Closed after open
  // CloseLink never touches portOpen_, so PortOpen stays true after ComClose.
  EXPECT_TRUE(comm->PortOpen());
  EXPECT_EQ(comm->Reader(), nullptr);
  EXPECT_EQ(port->closes, 1);
  // CloseLink signals the read event to end a pending read.
  EXPECT_TRUE(port->readEventSignalled);

  comm->ComClose();  // does nothing
  EXPECT_TRUE(comm->PortOpen());
  EXPECT_EQ(port->closes, 1);

  comm->Write(AnsiString("abc"));  // Closed and noticed
  // Only a Write that finds no reader clears PortOpen.
  EXPECT_FALSE(comm->PortOpen());
  EXPECT_EQ(comm->ErrorText(), "Com not initialized.");
  EXPECT_EQ(port->written, "");

  comm->ComInit();  // Open again; the text stays
  EXPECT_TRUE(comm->PortOpen());
  EXPECT_EQ(comm->ErrorText(), "Com not initialized.");
}

// CreateReader copies OnPacketReceived when the reader is made, so a handler set afterwards
// reaches only the next reader.
TEST_F(ComThreadTest, ComInitOnAnOpenLinkReopensAndTakesTheCurrentHandler) {
  OpenLink();
  RecordDeliveries();  // after ComInit: the running reader keeps its copy (none)
  port->Feed("a");
  // A second read request shows that "a" was read and dropped: the old reader holds an empty
  // handler.
  ASSERT_TRUE(PumpUntil([&] { return ReadRequests() >= 2; }));
  EXPECT_TRUE(blocks.empty());

  // ComInit first closes the open link (one close) and then opens a new one.
  comm->ComInit();
  EXPECT_EQ(port->opens, 2);
  EXPECT_EQ(port->closes, 1);
  EXPECT_NE(comm->Reader(), nullptr);
  port->Feed("b");
  ASSERT_TRUE(PumpUntil([&] { return blocks.size() == 1; }));
  EXPECT_EQ(blocks[0], "b");
  EXPECT_EQ(senders[0], comm->Reader());
}

// Zero or negative counts and empty strings return before writing. Bytes are sent by count, zero
// bytes included.
TEST_F(ComThreadTest, WriteSendsEveryByteAndRaisesSendError) {
  OpenLink();
  const uint8_t bytes[] = {0xFF, 0x00, 0x02};
  comm->Write(bytes, 3);
  comm->Write(bytes, 0);
  comm->Write(bytes, -1);
  comm->Write(AnsiString("\x00\x01\x00", 3));
  comm->Write(AnsiString());
  EXPECT_EQ(port->written, std::string("\xFF\x00\x02\x00\x01\x00", 6));

  // A failed write raises "Send Error: " with the code and leaves the link as it was.
  port->writeError = 5;
  EXPECT_EQ(MessageOf([&] { comm->Write(bytes, 3); }), "Send Error: 5");
  EXPECT_TRUE(comm->PortOpen());
  EXPECT_NE(comm->Reader(), nullptr);
}

TEST_F(ComThreadTest, BlocksReachTheHandlerOnTheMainThreadExactly) {
  RecordDeliveries();
  OpenLink(3);
  port->Feed(std::string("\x00\x00\x00", 3));
  port->Feed(std::string("\x01", 1));
  // A read of zero bytes returns before SetPacket and Synchronize.
  port->FeedEmptyRead();  // delivers nothing
  port->Feed(std::string("\xFF\x00", 2));
  // Each read asks for at most 3 bytes, so seven bytes arrive as abc, def and g.
  port->Feed("abcdefg");  // more than PacketSize: read in blocks of at most 3

  ASSERT_TRUE(PumpUntil([&] { return blocks.size() == 6; }));
  const std::vector<std::string> expected = {std::string("\x00\x00\x00", 3),
                                             std::string("\x01", 1),
                                             std::string("\xFF\x00", 2),
                                             "abc",
                                             "def",
                                             "g"};
  EXPECT_EQ(blocks, expected);
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(senders[i], comm->Reader());
    // Synchronize runs the delivery on the thread that pumps the queue, here the test thread.
    EXPECT_EQ(deliveryThreads[i], std::this_thread::get_id());
  }
}

TEST_F(ComThreadTest, WithoutHandlerBlocksAreReadAndDropped) {
  OpenLink();
  port->Feed("abc");
  port->Feed("def");
  ASSERT_TRUE(PumpUntil([&] { return ReadRequests() >= 3; }));
}

// A close during a hand-over: Terminate comes before the hand-over runs, so DoPacketReceived sees
// Terminated and drops the block.
TEST_F(ComThreadTest, ComCloseWhileTheReaderWaitsInSynchronizeDropsTheBlock) {
  RecordDeliveries();
  OpenLink();
  port->Feed("abc");
  // The reader has handed the block over and waits for the main thread, which does not pump.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // A job in the queue shows that the reader has posted its hand-over and is waiting.
  while (mainThread.Empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(mainThread.Empty());

  comm->ComClose();
  EXPECT_TRUE(blocks.empty());
  EXPECT_EQ(comm->Reader(), nullptr);
  EXPECT_EQ(port->closes, 1);
}

// ComClose and ComInit wait for the reader with the hand-over only; a job that runs meanwhile and
// calls ComClose or ComInit (as a user's command could once) must neither crash nor change what
// the outer call does.
TEST_F(ComThreadTest, ComCloseOrComInitCalledDuringTheWaitForTheReaderDoNothing) {
  struct Case {
    const char* name;
    bool outerIsComInit;
    std::function<void(TComThread&)> nested;
  };
  const std::vector<Case> cases = {
      {"close within close", false, [](TComThread& c) { c.ComClose(); }},
      {"open within close", false, [](TComThread& c) { c.ComInit(); }},
      {"open, close, open within close", false,
       [](TComThread& c) {
         c.ComInit();
         c.ComClose();
         c.ComInit();
       }},
      {"close within the close of ComInit", true, [](TComThread& c) { c.ComClose(); }},
      {"open within the close of ComInit", true, [](TComThread& c) { c.ComInit(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    port = std::make_shared<TFakePort>();
    comm = std::make_unique<TComThread>(nullptr, mainThread, ports);
    // Drains jobs left by the previous case's component so they do not run inside this case.
    ASSERT_TRUE(PumpUntil([&] { return mainThread.Empty(); }));  // the last case's leftovers
    blocks.clear();
    RecordDeliveries();
    OpenLink();
    // The reader hands a block over and waits for the main thread: the stop must run the hand-over.
    port->Feed("abc");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (mainThread.Empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(mainThread.Empty());
    bool ranInside = false;
    bool busyInside = false;
    TComport* readerInside = nullptr;
    // The job runs inside CloseLink's ProcessPostedJobs. TBusyScope has set busy_ by then, so the
    // nested ComInit or ComClose returns at once.
    mainThread.Post([&] {
      ranInside = true;
      busyInside = comm->Busy();
      readerInside = comm->Reader();
      c.nested(*comm);
    });

    TComport* const first = comm->Reader();
    if (c.outerIsComInit) {
      comm->ComInit();
    } else {
      comm->ComClose();
    }

    EXPECT_TRUE(ranInside);
    EXPECT_TRUE(busyInside);
    // The nested job still sees the old reader, because CloseLink resets reader_ only after the
    // wait ends.
    EXPECT_EQ(readerInside, first);
    EXPECT_TRUE(blocks.empty());  // the block of the link being closed is dropped
    EXPECT_FALSE(comm->Busy());
    if (c.outerIsComInit) {
      // Only the outer ComInit opened the port again; no nested call opened it.
      EXPECT_EQ(port->opens, 2);
      EXPECT_EQ(port->closes, 1);
      ASSERT_NE(comm->Reader(), nullptr);
      port->Feed("def");
      ASSERT_TRUE(PumpUntil([&] { return blocks.size() == 1; }));
      EXPECT_EQ(blocks[0], "def");
    } else {
      EXPECT_EQ(port->opens, 1);
      EXPECT_EQ(port->closes, 1);
      EXPECT_EQ(comm->Reader(), nullptr);
    }
    // Afterwards the component takes commands again.
    comm->ComClose();
    comm->ComInit();
    EXPECT_NE(comm->Reader(), nullptr);
    // The destructor calls ComClose, so each open is matched by a close.
    comm.reset();
    EXPECT_EQ(port->closes, port->opens);
  }
}

// A component whose reader cannot be started, as at the system's thread limit.
class TThreadlessComThread : public TComThread {
 public:
  using TComThread::TComThread;
  bool refuseThreads = true;

 protected:
  std::unique_ptr<TComport> CreateReader(TReaderErrorEvent onReaderError) override {
    if (refuseThreads) {
      // std::system_error derives from std::exception, so ComInit catches it and builds ErrorText
      // from what().
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "thread");
    }
    return TComThread::CreateReader(std::move(onReaderError));
  }
};

TEST_F(ComThreadTest, AReaderThatCannotBeStartedLeavesThePortClosedAndSaysWhy) {
  TThreadlessComThread threadless(nullptr, mainThread, ports);
  threadless.refuseThreads = false;
  threadless.ComInit();  // a working link first: the failure must clear PortOpen
  ASSERT_TRUE(threadless.PortOpen());

  threadless.refuseThreads = true;
  EXPECT_NO_THROW(threadless.ComInit());
  EXPECT_FALSE(threadless.PortOpen());
  EXPECT_EQ(threadless.Reader(), nullptr);
  EXPECT_THAT(threadless.ErrorText(), ::testing::StartsWith("Cannot start the reader: thread"));
  // Two opens and two closes: the first link is closed by CloseLink, and the second port by the
  // reset in ComInit's catch.
  EXPECT_EQ(port->opens, 2);
  EXPECT_EQ(port->closes, 2);  // the port is not left open and locked

  // Nothing waits on a reader that is not there, and the port can be opened again.
  threadless.ComClose();
  threadless.SetPort(2);
  // With no reader, Write only records "Com not initialized.".
  threadless.Write(AnsiString("abc"));
  EXPECT_EQ(port->written, "");
  threadless.refuseThreads = false;
  threadless.ComInit();
  EXPECT_TRUE(threadless.PortOpen());
  EXPECT_NE(threadless.Reader(), nullptr);
}

// With writes stalled, the fake keeps calling OnWriteWait. writing_ makes Busy true, so the nested
// ComClose and ComInit do nothing. The third call returns false, and the write ends with
// ECANCELED.
TEST_F(ComThreadTest, AWriteThatWaitsAsksOnWriteWaitUntilItSaysStop) {
  OpenLink();
  port->stallWrites = true;
  int asked = 0;
  comm->OnWriteWait = [&] {
    ++asked;
    // What the form's waiting may run: a close or an open must leave the port in place.
    comm->ComClose();
    comm->ComInit();
    return asked < 3;
  };
  EXPECT_EQ(MessageOf([&] { comm->Write(AnsiString("abc")); }),
            "Send Error: " + std::to_string(ECANCELED));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(port->writeWaits, 3);
  EXPECT_EQ(port->written, "");
  EXPECT_TRUE(comm->PortOpen());
  EXPECT_NE(comm->Reader(), nullptr);
  // One open in all shows that the nested ComInit calls returned without reopening.
  EXPECT_EQ(port->opens, 1);
  EXPECT_FALSE(comm->Busy());

  // A peer that takes the bytes again: the write goes through without asking.
  {
    // Changed under the fake port's mutex.
    std::lock_guard lock(port->mutex);
    port->stallWrites = false;
  }
  comm->Write(AnsiString("xyz"));
  EXPECT_EQ(port->written, "xyz");
  EXPECT_EQ(asked, 3);
}

// SignalReadEvent ends the read the reader is blocked in, so the wait in ComClose can end.
TEST_F(ComThreadTest, ComCloseEndsAPendingRead) {
  OpenLink();
  ASSERT_TRUE(port->WaitForReadWaiting(10s));
  comm->ComClose();
  EXPECT_EQ(comm->Reader(), nullptr);
  EXPECT_EQ(port->closes, 1);
}

// Destroying the component with a block in flight still stops the reader and closes the port once.
TEST_F(ComThreadTest, DestructionStopsTheReaderAndClosesThePort) {
  RecordDeliveries();
  OpenLink();
  port->Feed("abc");
  comm.reset();
  EXPECT_EQ(port->closes, 1);
}

// A failed read raises on the reader thread. ReportError posts the message, and the pump delivers
// it on the test thread. The reader object stays in place.
TEST_F(ComThreadTest, ReadErrorEndsTheReaderAndTheLinkStaysOpen) {
  std::vector<std::string> reports;
  std::vector<std::thread::id> reportThreads;
  comm->OnReaderError = [&](const std::string& message) {
    reports.push_back(message);
    reportThreads.push_back(std::this_thread::get_id());
  };
  OpenLink();
  port->FailNextRead(5);
  ASSERT_TRUE(PumpUntil([&] { return !reports.empty() && !comm->Reader()->Running(); }));

  EXPECT_EQ(reports, std::vector<std::string>{"Read Error: 5"});
  EXPECT_EQ(reportThreads.at(0), std::this_thread::get_id());
  EXPECT_EQ(comm->ReaderError(), "Read Error: 5");
  EXPECT_TRUE(comm->PortOpen());
  EXPECT_NE(comm->Reader(), nullptr);

  // Nothing more is read; writes still go out; ComClose returns.
  const size_t reads = ReadRequests();
  port->Feed("abc");
  comm->Write(AnsiString("xyz"));
  EXPECT_EQ(port->written, "xyz");
  comm->ComClose();
  EXPECT_EQ(ReadRequests(), reads);

  // ComInit clears readerError_ before starting the new reader.
  comm->ComInit();
  EXPECT_EQ(comm->ReaderError(), "");
}

TEST_F(ComThreadTest, ReaderErrorSaysWhetherTheDeviceWentAway) {
  struct Case {
    int error;
    bool gone;
  };
  // Whether an error counts as the device going away comes from the fake's TIoResult.deviceGone
  // for each code.
  for (const Case& c : {Case{EIO, true}, Case{ENODEV, true}, Case{EINVAL, false}}) {
    SCOPED_TRACE(c.error);
    bool reported = false;
    comm->OnReaderError = [&](const std::string&) { reported = true; };
    comm->ComInit();
    port->FailNextRead(c.error);
    ASSERT_TRUE(PumpUntil([&] { return reported; }));
    EXPECT_EQ(comm->ReaderDeviceGone(), c.gone);
    // ComInit resets readerDeviceGone_ for the new link.
    comm->ComInit();  // a new link starts with a clean slate
    EXPECT_FALSE(comm->ReaderDeviceGone());
    comm->ComClose();
  }
}

// InitPort resets openFailure_ before each open, so only a failed TryOpen leaves a reason.
TEST_F(ComThreadTest, WhyThePortDidNotOpenIsKeptUntilTheNextOpen) {
  port->failAt = Step::Open;
  port->openFailure = {TOpenFailure::TReason::Busy, "", "minicom, pid 42", ""};
  comm->ComInit();
  EXPECT_EQ(comm->ErrorText(), "Comport Unavailable.");
  EXPECT_EQ(comm->OpenFailure().reason, TOpenFailure::TReason::Busy);
  EXPECT_EQ(comm->OpenFailure().holder, "minicom, pid 42");

  // A later step that fails has no open failure to tell of; an open that works clears it too.
  port->failAt = Step::SetCommState;
  comm->ComInit();
  EXPECT_EQ(comm->OpenFailure().reason, TOpenFailure::TReason::None);
  port->failAt = Step::Open;
  comm->ComInit();
  port->failAt = Step::None;
  comm->ComInit();
  EXPECT_TRUE(comm->PortOpen());
  EXPECT_EQ(comm->OpenFailure().reason, TOpenFailure::TReason::None);
}

// An error raised by the handler ends the reader and is reported as ReaderError, like a failed
// read. Writing still works afterwards.
TEST_F(ComThreadTest, AnErrorRaisedByTheHandlerEndsTheReader) {
  comm->OnPacketReceived = [](TComport*, AnsiString&) { throw Exception("Send Error: 32"); };
  OpenLink();
  port->Feed("abc");
  ASSERT_TRUE(PumpUntil([&] { return !comm->ReaderError().empty(); }));
  EXPECT_EQ(comm->ReaderError(), "Send Error: 32");

  comm->Write(AnsiString("ok"));
  EXPECT_EQ(port->written, "ok");
}

// The report arrives through a posted job rather than from inside the reader's wait, so the
// handler may call ComInit. The new link clears ReaderError.
TEST_F(ComThreadTest, TheErrorHandlerMayReopenTheLink) {
  int reports = 0;
  comm->OnReaderError = [&](const std::string&) {
    ++reports;
    comm->ComInit();
  };
  OpenLink();
  port->FailNextRead(5);
  ASSERT_TRUE(PumpUntil([&] { return reports == 1; }));
  EXPECT_EQ(port->opens, 2);
  EXPECT_EQ(comm->ReaderError(), "");  // the new link reads
  ASSERT_TRUE(PumpUntil([&] { return ReadRequests() >= 2; }));
}

// The reader has ended with its report posted but not yet run. ComClose resets linkAlive_, so when
// the job runs the weak pointer fails to lock and ReaderFailed is skipped. CloseLink's loop does
// not run here, because the reader is no longer Running.
TEST_F(ComThreadTest, AnErrorReportThatComesAfterComCloseIsDropped) {
  std::vector<std::string> reports;
  comm->OnReaderError = [&](const std::string& message) { reports.push_back(message); };
  OpenLink();
  port->FailNextRead(5);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (comm->Reader()->Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  comm->ComClose();
  ASSERT_TRUE(PumpUntil([&] { return mainThread.Empty(); }));
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(comm->ReaderError(), "");
}

// Purge ends the pending read without ending the reader: a second read request follows, and a
// later block is still delivered.
TEST_F(ComThreadTest, PurgeEndsAPendingReadAndReadingGoesOn) {
  RecordDeliveries();
  OpenLink();
  ASSERT_TRUE(port->WaitForReadWaiting(10s));
  comm->Purge();
  EXPECT_EQ(port->purges, 1);
  ASSERT_TRUE(PumpUntil([&] { return ReadRequests() >= 2; }));
  port->Feed("abc");
  ASSERT_TRUE(PumpUntil([&] { return blocks.size() == 1; }));
}

// The reader caps packetSize at MaxReadSize, so a read asks for at most 65536 bytes.
TEST_F(ComThreadTest, AHugePacketSizeIsReadInBoundedBlocks) {
  comm->SetPacketSize(std::numeric_limits<uint32_t>::max());
  comm->ComInit();
  ASSERT_TRUE(port->WaitForReadWaiting(10s));
  EXPECT_EQ(port->Get(&TFakePort::readRequests).front(), TComport::MaxReadSize);
}

}  // namespace
