#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Desktop.h"
#include "platform/SerialDevices.h"

class TWin32Application;
class TWin32InputSynth;
class TWin32ScreenReader;
class TWin32WindowSurface;

// Windows: input through SendInput, the screen through GDI, the window a Win32 frame.
class TWin32Desktop : public IDesktop {
 public:
  TWin32Desktop();
  ~TWin32Desktop() override;

  void Open() override;
  IApplication& Application() override;
  IInputSynth& Input() override;
  IScreenReader& Screen() override;
  IWindowSurface& Surface() override;
  void AttachWindow(TForm& form, TMenuItem& menuRoot) override;
  std::string Description() override;

  // Ending the session (logoff, shutdown, the console's close) runs shutdown at once: it must take
  // the window's logic down (releasing presses, saving the settings) before it returns.
  void SetShutdown(std::function<void()> shutdown);
  // Forgets the form and menu tree given to AttachWindow.
  void DetachWindow();
  // The device dialog, modal over the frame; an assignment the settings refuse is shown as an
  // error.
  void ShowDeviceDialog(IPortAssignments& ports);

 private:
  std::unique_ptr<TWin32Application> application_;  // first: it goes last
  std::unique_ptr<TWin32InputSynth> input_;
  std::unique_ptr<TWin32ScreenReader> screen_;
  std::unique_ptr<TWin32WindowSurface> surface_;
};
