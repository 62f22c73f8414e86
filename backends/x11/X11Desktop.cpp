#include "backends/x11/X11Desktop.h"

#include "backends/qt/DeviceDialog.h"
#include "backends/qt/QtApplication.h"
#include "backends/qt/QtWindowSurface.h"
#include "backends/x11/X11Display.h"
#include "backends/x11/X11InputSynth.h"
#include "backends/x11/X11ScreenReader.h"

TX11Desktop::TX11Desktop(int argc, char** argv)
    : application_(std::make_unique<TQtApplication>(argc, argv)) {}

// The window goes before the input and the screen reader, and those before the display they use.
TX11Desktop::~TX11Desktop() {
  surface_.reset();
  screen_.reset();
  input_.reset();
  display_.reset();
}

void TX11Desktop::Open() {
  display_ = std::make_unique<TX11Display>();
  input_ = std::make_unique<TX11InputSynth>(*display_);
  screen_ = std::make_unique<TX11ScreenReader>(*display_);
  surface_ = std::make_unique<TQtWindowSurface>(*application_);
}

IApplication& TX11Desktop::Application() {
  return *application_;
}

IInputSynth& TX11Desktop::Input() {
  return *input_;
}

IScreenReader& TX11Desktop::Screen() {
  return *screen_;
}

IWindowSurface& TX11Desktop::Surface() {
  return *surface_;
}

void TX11Desktop::AttachWindow(TForm& form, TMenuItem& menuRoot) {
  surface_->OnClose = [this] { application_->Terminate(); };
  surface_->Attach(form, menuRoot);
}

void TX11Desktop::ShowDeviceDialog(IPortAssignments& ports) {
  TDeviceDialog dialog(surface_ ? &surface_->Widget() : nullptr, ports,
                       [this](const std::exception& error) { application_->ShowException(error); });
  dialog.exec();
}

std::string TX11Desktop::Description() {
  const bool shared = screen_ != nullptr && screen_->UsesSharedMemory();
  return std::string("Input: X11 XTest; screen: ") + (shared ? "MIT-SHM" : "XGetImage");
}
