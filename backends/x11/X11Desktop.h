#pragma once

#include <memory>
#include <string>

#include "platform/Desktop.h"

class TQtApplication;
class TQtWindowSurface;
class TX11Display;
class TX11InputSynth;
class TX11ScreenReader;

// An X11 session (or XWayland): input through XTest, the screen through MIT-SHM or XGetImage, the
// window a Qt frame on the X server.
class TX11Desktop : public IDesktop {
 public:
  // Creates the application object; raises Exception when there is no display to open.
  TX11Desktop(int argc, char** argv);
  ~TX11Desktop() override;

  void Open() override;
  IApplication& Application() override;
  IInputSynth& Input() override;
  IScreenReader& Screen() override;
  IWindowSurface& Surface() override;
  void AttachWindow(TForm& form, TMenuItem& menuRoot) override;
  void ShowDeviceDialog(IPortAssignments& ports) override;
  std::string Description() override;

 private:
  std::unique_ptr<TQtApplication> application_;  // first: it goes last
  std::unique_ptr<TX11Display> display_;
  std::unique_ptr<TX11InputSynth> input_;
  std::unique_ptr<TX11ScreenReader> screen_;
  std::unique_ptr<TQtWindowSurface> surface_;
};
