#include "backends/win32/Win32Application.h"

#include <iostream>

#include "platform/Exception.h"
// Last: see Win32.h.
#include "backends/win32/Win32.h"

namespace {

constexpr UINT kRunJobs = WM_APP + 1;
constexpr wchar_t kJobWindowClass[] = L"ZemJobWindow";

// ProcessWindowEvents is called after every few bytes of a long transfer; it does real work at
// most this often, which is plenty for repainting and for the system's "not responding" test.
constexpr std::chrono::milliseconds kWindowEventsInterval{15};

TWin32Application* consoleTarget = nullptr;

LRESULT CALLBACK JobWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunJobs) {
    auto* mainThread =
        reinterpret_cast<TWin32MainThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (mainThread != nullptr) mainThread->RunPendingJobs();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Ctrl+C, Ctrl+Break or closing the console: runs on a thread of its own, so the end is handed to
// the main thread.
BOOL WINAPI ConsoleControl(DWORD) {
  if (consoleTarget == nullptr) return FALSE;
  TWin32Application* application = consoleTarget;
  application->MainThread().Post([application] { application->EndSession(); });
  return TRUE;
}

// Per-monitor DPI awareness v2 where the system has it (Windows 10 1703 on), the older per-process
// awareness elsewhere: the window, the capture area and the input all work in physical pixels.
void BecomeDpiAware() {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  using TSetContext = BOOL(WINAPI*)(HANDLE);
  auto setContext = reinterpret_cast<TSetContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  if (setContext != nullptr && setContext(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4))))
    return;
  SetProcessDPIAware();
}

// Input messages: held back while user input is off.
bool IsUserInput(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK) || message == WM_COMMAND ||
         message == WM_SYSCOMMAND;
}

// Dispatches the waiting messages; without user input they stay queued for later.
void DispatchWaiting(bool withUserInput) {
  MSG msg;
  if (withUserInput) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return;
  }
  const UINT kinds = PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | kinds)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (IsUserInput(msg.message)) continue;  // a posted command while input is off: dropped
    DispatchMessageW(&msg);
  }
}

}  // namespace

TWin32MainThread::TWin32MainThread(std::function<void(std::exception_ptr)> onJobError)
    : onJobError_(std::move(onJobError)) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = JobWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kJobWindowClass;
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, kJobWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr)
    throw Exception("Cannot create the message window: " + std::to_string(GetLastError()));
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  window_ = window;
  queue_.SetWakeHook([this] { Wake(); });
}

TWin32MainThread::~TWin32MainThread() {
  queue_.SetWakeHook({});
  DestroyWindow(static_cast<HWND>(window_));
}

void TWin32MainThread::Post(std::function<void()> job) {
  queue_.Post(std::move(job));
}

void TWin32MainThread::ProcessMessages() {
  DispatchWaiting(userInputEnabled_);
  RunPendingJobs();
}

void TWin32MainThread::ProcessPostedJobs() {
  RunPendingJobs();
}

void TWin32MainThread::WaitForMessages(std::chrono::milliseconds limit) {
  queue_.WaitForMessages(limit);
}

// Any thread. One message is enough however many jobs are waiting: it runs all of them.
void TWin32MainThread::Wake() {
  if (wakePending_.exchange(true)) return;
  PostMessageW(static_cast<HWND>(window_), kRunJobs, 0, 0);
}

void TWin32MainThread::RunPendingJobs() {
  wakePending_.store(false);
  try {
    queue_.ProcessMessages();
  } catch (...) {
    // The job that failed is gone from the queue; the ones behind it run on the next call.
    if (!queue_.Empty()) Wake();
    if (onJobError_) onJobError_(std::current_exception());
  }
}

TWin32Application::TWin32Application() {
  BecomeDpiAware();
  mainThread_ =
      std::make_unique<TWin32MainThread>([this](std::exception_ptr error) { ShowJobError(error); });
  consoleTarget = this;
  SetConsoleCtrlHandler(ConsoleControl, TRUE);
}

TWin32Application::~TWin32Application() {
  SetConsoleCtrlHandler(ConsoleControl, FALSE);
  consoleTarget = nullptr;
}

void TWin32Application::Run() {
  if (terminated_) return;
  running_ = true;
  MSG msg;
  while (!terminated_ && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  running_ = false;
  // A quit that is still queued would end the next message box at once.
  while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

void TWin32Application::Terminate() {
  if (terminated_) return;
  terminated_ = true;
  mainThread_->SetUserInputEnabled(false);
  // The quit message also ends a modal loop (a message box, a menu) that runs inside Run.
  if (running_) PostQuitMessage(0);
}

int TWin32Application::MessageBox(const std::string& text, const std::string& caption,
                                  uint32_t flags) {
  if (unattended_) {
    std::cerr << caption << ": " << text << std::endl;
    return IDOK;
  }
  // The main window stays on top of everything; the box must not open underneath it.
  return MessageBoxW(static_cast<HWND>(mainWindow_), Widen(text).c_str(), Widen(caption).c_str(),
                     flags | MB_TOPMOST | MB_SETFOREGROUND);
}

void TWin32Application::ProcessWindowEvents() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastWindowEvents_ < kWindowEventsInterval) return;
  {
    // Held jobs: no delivery from the serial reader runs in the middle of the long operation.
    // No user input: no menu command starts either. Painting and the system are served.
    const bool wasHeld = mainThread_->Queue().Held();
    mainThread_->Queue().SetHeld(true);
    DispatchWaiting(false);
    mainThread_->Queue().SetHeld(wasHeld);
  }
  lastWindowEvents_ = std::chrono::steady_clock::now();
}

void TWin32Application::ShowException(const std::exception& error) {
  const std::string text = error.what();
  std::cerr << text << std::endl;
  if (!unattended_) MessageBox(text, title_, MB_OK);
}

void TWin32Application::EndSession() {
  unattended_ = true;
  Terminate();
  if (OnEndSession) {
    auto shutdown = std::move(OnEndSession);
    OnEndSession = nullptr;
    shutdown();
  }
}

void TWin32Application::ShowJobError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowException(Exception("Unknown error."));
  }
}
