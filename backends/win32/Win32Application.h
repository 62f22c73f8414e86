#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "classlib/MessageQueue.h"
#include "platform/Application.h"

// The main thread's hand-over on the Windows message loop: jobs wait in a TMessageQueue, and every
// post puts one message (coalesced while one is pending) on a hidden message-only window, whose
// handling runs the pending jobs. So a job posted by a background thread runs whenever the main
// thread dispatches its messages: in Run, in ProcessMessages, or in a modal message box.
class TWin32MainThread : public IMainThread {
 public:
  explicit TWin32MainThread(std::function<void(std::exception_ptr)> onJobError);
  ~TWin32MainThread() override;

  TWin32MainThread(const TWin32MainThread&) = delete;
  TWin32MainThread& operator=(const TWin32MainThread&) = delete;

  void Post(std::function<void()> job) override;
  // Dispatches the waiting window messages (without user input once that is off), then the jobs.
  void ProcessMessages() override;
  void ProcessPostedJobs() override;
  void WaitForMessages(std::chrono::milliseconds limit) override;
  void SetUserInputEnabled(bool enabled) { userInputEnabled_ = enabled; }
  TMessageQueue& Queue() { return queue_; }

  // Runs the pending jobs; the window procedure of the hidden window calls it.
  void RunPendingJobs();

 private:
  void Wake();

  TMessageQueue queue_;
  std::function<void(std::exception_ptr)> onJobError_;
  void* window_ = nullptr;  // HWND of the hidden window
  std::atomic<bool> wakePending_{false};
  bool userInputEnabled_ = true;
};

// The application object on Win32: the message loop, message boxes, the standard display of
// errors. The process is per-monitor DPI aware (v2), so every coordinate is a physical pixel.
//
// Ending the Windows session (WM_ENDSESSION) and a console's Ctrl+C or close end the program as
// "E&xit" does; after them nobody may be there to click, so message boxes and errors go to the
// standard error stream only. OnEndSession runs the program's shutdown at once, inside the
// session's end, since Windows may end the process as soon as that message has been answered.
class TWin32Application : public IApplication {
 public:
  TWin32Application();
  ~TWin32Application() override;

  TWin32Application(const TWin32Application&) = delete;
  TWin32Application& operator=(const TWin32Application&) = delete;

  void Initialize() override {}
  void SetTitle(const std::string& title) override { title_ = title; }
  const std::string& Title() const override { return title_; }
  void Run() override;
  void Terminate() override;
  bool Terminated() const override { return terminated_; }
  IMainThread& MainThread() override { return *mainThread_; }
  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override;
  void ProcessWindowEvents() override;
  void ShowException(const std::exception& error) override;

  // The session is ending: no more boxes, the program's shutdown runs now.
  void EndSession();
  std::function<void()> OnEndSession;
  // The window boxes belong to (their owner), or null.
  void SetMainWindow(void* window) { mainWindow_ = window; }

 private:
  void ShowJobError(std::exception_ptr error);

  std::string title_;
  bool terminated_ = false;
  bool running_ = false;
  std::atomic<bool> unattended_{false};
  void* mainWindow_ = nullptr;
  std::unique_ptr<TWin32MainThread> mainThread_;
  std::chrono::steady_clock::time_point lastWindowEvents_{};
};
