/*
 * Builds the Windows desktop from its parts. The application exists from construction; Open
 * creates the input synthesizer, the screen reader and the window surface, makes the surface's
 * window the owner of message boxes, and sends the surface's session end to the application's
 * EndSession. AttachWindow makes closing the frame terminate the application, and SetShutdown
 * stores the program's shutdown as the application's OnEndSession. Input, Screen and Surface
 * dereference members that exist only after Open.
 */
#include "backends/win32/Win32Desktop.h"

#include "backends/win32/Win32Application.h"
#include "backends/win32/Win32DeviceDialog.h"
#include "backends/win32/Win32InputSynth.h"
#include "backends/win32/Win32ScreenReader.h"
#include "backends/win32/Win32WindowSurface.h"

TWin32Desktop::TWin32Desktop() : application_(std::make_unique<TWin32Application>()) {}

// The parts go first, the surface first of all, because it was built around the application, which
// must outlive it.
TWin32Desktop::~TWin32Desktop() {
  surface_.reset();
  screen_.reset();
  input_.reset();
}

void TWin32Desktop::Open() {
  input_ = std::make_unique<TWin32InputSynth>();
  screen_ = std::make_unique<TWin32ScreenReader>();
  surface_ = std::make_unique<TWin32WindowSurface>(*application_);
  application_->SetMainWindow(surface_->Handle());
  surface_->OnEndSession = [this] { application_->EndSession(); };
}

IApplication& TWin32Desktop::Application() {
  return *application_;
}

IInputSynth& TWin32Desktop::Input() {
  return *input_;
}

IScreenReader& TWin32Desktop::Screen() {
  return *screen_;
}

IWindowSurface& TWin32Desktop::Surface() {
  return *surface_;
}

void TWin32Desktop::AttachWindow(TForm& form, TMenuItem& menuRoot) {
  surface_->OnClose = [this] { application_->Terminate(); };
  surface_->Attach(form, menuRoot);
}

void TWin32Desktop::DetachWindow() {
  if (surface_) surface_->Detach();
}

void TWin32Desktop::SetShutdown(std::function<void()> shutdown) {
  application_->OnEndSession = std::move(shutdown);
}

std::string TWin32Desktop::Description() {
  return "Input: Win32 SendInput; screen: GDI BitBlt";
}

void TWin32Desktop::ShowDeviceDialog(IPortAssignments& ports) {
  TWin32DeviceDialog dialog(
      ports, [this](const std::exception& error) { application_->ShowException(error); });
  // Before Open there is no surface, so the dialog gets a null owner and no window is disabled.
  dialog.ShowModal(surface_ ? surface_->Handle() : nullptr);
}
