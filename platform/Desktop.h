#pragma once

#include <string>

#include "platform/Application.h"
#include "platform/InputSynth.h"
#include "platform/ScreenReader.h"
#include "platform/SerialDevices.h"
#include "platform/WindowSurface.h"

class TForm;
class TMenuItem;

// One kind of desktop (an X11 session, a family of Wayland compositors, Windows): everything the
// window's logic needs that differs from one desktop to another. The program's entry point picks
// one at run time and hands its parts to the window.
class IDesktop {
 public:
  virtual ~IDesktop() = default;

  // Opens the desktop's services: input, screen reading and the window. Raises Exception when one
  // is not available. Application() works before it, so that the error can be shown.
  virtual void Open() = 0;

  virtual IApplication& Application() = 0;
  // The services below exist once Open has succeeded.
  virtual IInputSynth& Input() = 0;
  virtual IScreenReader& Screen() = 0;
  virtual IWindowSurface& Surface() = 0;

  // Binds the window to the program's form and menu tree; closing the window ends the application.
  // Both must outlive the desktop's handling of window events.
  virtual void AttachWindow(TForm& form, TMenuItem& menuRoot) = 0;

  // Shows the serial device dialog over the window until the user closes it. A desktop without
  // one shows nothing.
  virtual void ShowDeviceDialog(IPortAssignments& ports) { (void)ports; }

  // Which paths carry input and screen reading, for the user, e.g. "Input: X11 XTest; screen:
  // MIT-SHM".
  virtual std::string Description() = 0;
};
