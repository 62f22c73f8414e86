/*
 * Plays the handheld's end of the serial line on a pseudo-terminal pair. The constructor opens the
 * slave path itself and puts it in raw mode, then Write, Read and Drain all work on the master
 * descriptor. Write loops until every byte is taken, Read gathers bytes up to a count or a
 * deadline, and Drain repeats Read until a whole quiet period brings nothing.
 */
#include "tests/e2e/support/PtyPort.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "tests/e2e/support/Wait.h"

namespace e2e {

namespace {

// Clamps at zero so poll never gets a negative timeout, which would wait forever; a deadline 300
// ms ahead gives 300, a passed one gives 0 and ends Read.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// pty_ is declared before master_ and slavePath_, so it is built first and both can be read from
// it here.
TPtyPort::TPtyPort() : master_(pty_.MasterFd()), slavePath_(pty_.SlavePath()) {
  slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios settings{};
  if (slave_ < 0 || tcgetattr(slave_, &settings) != 0) {
    throw std::runtime_error("cannot open the pty slave " + slavePath_);
  }
  cfmakeraw(&settings);
  tcsetattr(slave_, TCSANOW, &settings);
}

TPtyPort::~TPtyPort() {
  if (slave_ >= 0) close(slave_);
}

void TPtyPort::Write(const TBytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // A zero count, EAGAIN or EINTR is not an error: poll waits up to 5 s for room, and only a
    // poll that times out ends the write.
    if (n < 0 && errno != EAGAIN && errno != EINTR) throw std::runtime_error("pty write failed");
    pollfd out{master_, POLLOUT, 0};
    if (poll(&out, 1, 5000) == 0) throw std::runtime_error("the pty takes no more bytes");
  }
}

TBytes TPtyPort::Read(size_t count, std::chrono::milliseconds limit) {
  TBytes bytes;
  const auto deadline = Clock::now() + limit;
  while (bytes.size() < count) {
    uint8_t chunk[4096];
    // Capping by what is still missing keeps Read from taking bytes beyond count; 76803 bytes come
    // as eighteen reads of 4096 and a last one of 3075.
    const size_t want = std::min(sizeof chunk, count - bytes.size());
    const ssize_t n = read(master_, chunk, want);
    if (n > 0) {
      bytes.insert(bytes.end(), chunk, chunk + n);
      continue;
    }
    // When nothing is there, poll waits for the rest of the time; at the deadline the bytes so far
    // are returned, possibly fewer than count.
    const int wait = RemainingMs(deadline);
    if (wait == 0) break;
    pollfd in{master_, POLLIN, 0};
    poll(&in, 1, wait);
  }
  return bytes;
}

TBytes TPtyPort::Drain(std::chrono::milliseconds quiet) {
  TBytes dropped;
  while (true) {
    // An empty result means nothing came for the whole quiet period, which ends the loop.
    TBytes more = Read(4096, quiet);
    if (more.empty()) return dropped;
    dropped.insert(dropped.end(), more.begin(), more.end());
  }
}

}  // namespace e2e
