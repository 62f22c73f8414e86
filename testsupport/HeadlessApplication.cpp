/*
 * Runs posted jobs on its own queue until Terminate, and records message boxes and errors, echoing
 * them to the standard error stream.
 */
#include "testsupport/HeadlessApplication.h"

#include <chrono>
#include <iostream>

void THeadlessApplication::Run() {
  while (!terminated_) {
    queue_.ProcessMessages();
    // A job may have called Terminate, so this skips the wait of up to 100 ms.
    if (terminated_) break;
    queue_.WaitForMessages(std::chrono::milliseconds(100));
  }
}

void THeadlessApplication::Terminate() {
  terminated_ = true;
  // Wake a loop that sleeps in Run.
  queue_.Post([] {});
}

int THeadlessApplication::MessageBox(const std::string& text, const std::string& caption,
                                     uint32_t flags) {
  lastText_ = text;
  lastCaption_ = caption;
  lastFlags_ = flags;
  ++messageBoxes_;
  std::cerr << caption << ": " << text << '\n';
  return 1;  // OK
}

void THeadlessApplication::ShowException(const std::exception& error) {
  shownErrors_.push_back(error.what());
  std::cerr << title_ << ": " << error.what() << '\n';
}
