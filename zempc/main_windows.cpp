// zempc.exe: the PC side of the handheld remote on Windows. One topmost frame window whose hole is
// the capture area; the handheld's pen and keys drive this desktop over the serial link, and the
// capture area is sent to the handheld on request.
//
// This is the composition root for Windows: the Win32 desktop, the COM ports and the per-user
// registry (HKEY_CURRENT_USER\Software\ZEM), wired to the same window logic as on Linux.

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "backends/win32/RegistrySettingsStore.h"
#include "backends/win32/Win32Desktop.h"
#include "backends/win32/Win32SerialDevice.h"
#include "backends/win32/Win32SerialDevices.h"
#include "zem/PortMap.h"
#include "zem/PressTracker.h"
#include "zem/ZemForm.h"
#include "zempc/DesktopChoice.h"
// Last: see Win32.h.
#include "backends/win32/Win32.h"

namespace {

// The desktop backends of this build.
std::vector<TDesktopKind> DesktopKinds() {
  return {{"win32", TDesktopFamily::Windows, {}}};
}

std::string DesktopNotice(IDesktop& desktop, const TDesktopChoice& choice) {
  std::string notice = "ZEM " ZEM_VERSION " - " + desktop.Description() +
                       "\r\nSettings are kept in HKEY_CURRENT_USER\\Software\\ZEM.";
  if (!choice.fallbackReason.empty()) notice += "\r\n" + choice.fallbackReason;
  return notice;
}

// Creates the window, runs the message loop until the program is ended, and destroys the window
// again, which releases what the handheld pressed, saves the settings and closes the link. The end
// of the Windows session does the same at once, inside the session's end.
void RunZem(TWin32Desktop& desktop, const TDesktopChoice& choice) {
  IApplication& application = desktop.Application();
  application.Initialize();
  application.SetTitle("ZEM");

  desktop.Open();
  const std::string notice = DesktopNotice(desktop, choice);
  std::cerr << notice << std::endl;

  TPressTracker input(desktop.Input());
  TRegistrySettingsStore settings;
  // COMn stands for the port of that name unless the port table says otherwise.
  TWin32SerialPortFactory ports;
  ports.SetDeviceMapping(
      [&settings](uint32_t port) { return PortDevicePath(settings, port, ComPortDefault); });
  TWin32PortSources portSources;
  TWin32SerialDevices devices(portSources);

  auto form = std::make_unique<TZemForm>(TZemPlatform{
      application, desktop.Surface(), input, desktop.Screen(), settings, ports,
      [&input] { input.ReleaseAll(); }, notice, &devices,
      [&desktop](IPortAssignments& table) { desktop.ShowDeviceDialog(table); }, ComPortDefault});
  const auto shutdown = [&desktop, &form] {
    desktop.DetachWindow();
    form.reset();
  };
  desktop.SetShutdown(shutdown);
  desktop.AttachWindow(form->Form, form->MainMenu1);
  form->Show();
  application.Run();
  desktop.SetShutdown({});
  shutdown();
}

int Main(int /*argc*/, char** /*argv*/) {
  std::unique_ptr<TWin32Desktop> desktop;
  TDesktopChoice choice;
  try {
    choice = ChooseDesktop(TSessionEnvironment::FromProcess(), DesktopKinds());
    desktop = std::make_unique<TWin32Desktop>();
  } catch (const std::exception& error) {
    std::cerr << "ZEM: " << error.what() << '\n';
    return 1;
  }
  try {
    RunZem(*desktop, choice);
  } catch (const std::exception& error) {
    desktop->Application().ShowException(error);
    return 1;
  }
  return 0;
}

}  // namespace

// A window program: no console of its own. Run from a console (or under Wine from a shell), the
// start-up line and errors still go to its standard error.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return Main(__argc, __argv);
}
