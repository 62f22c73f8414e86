// zempc: the PC side of the handheld remote. One topmost frame window whose hole is the capture
// area; the handheld's pen and keys drive this desktop over the serial link, and the capture area
// is sent to the handheld on request.
//
// This is the composition root for Linux: it picks the desktop backend for the session, and wires
// it, the serial ports and the settings file to the window's logic.

#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backends/serial_posix/LinuxSerialDevices.h"
#include "backends/serial_posix/PosixSerialPortFactory.h"
#include "backends/settings_toml/SettingsPath.h"
#include "backends/settings_toml/TomlSettingsStore.h"
#include "backends/wayland_kde/KdeDesktop.h"
#include "backends/wayland_portal/PortalDesktop.h"
#include "backends/wayland_wlr/WlrDesktop.h"
#include "backends/wayland_wlr/WlrGlobals.h"
#include "backends/x11/X11Desktop.h"
#include "zem/PortMap.h"
#include "zem/PressTracker.h"
#include "zem/ZemForm.h"
#include "zempc/DesktopChoice.h"

namespace {

// The desktop backends of this build, in the order of preference within a family.
// A Wayland backend is a candidate when its compositor offers its protocols.
std::vector<TDesktopKind> DesktopKinds() {
  return {{"x11", TDesktopFamily::X11, {}},
          {"wayland-wlr", TDesktopFamily::Wayland, WlrCompositorSupported},
          {"wayland-kde", TDesktopFamily::Wayland, KdeCompositorSupported},
          {"wayland-portal", TDesktopFamily::Wayland, PortalDesktopSupported}};
}

// Where the desktop portal's restore token is kept: with the settings, saved at once, as the
// portal takes each token only once.
TPortalSession::TTokenStore PortalTokens(ISettingsStore& settings) {
  const TKeyPath key{"Software", "ZEM", "Portal"};
  return {[&settings, key] {
            const auto value = settings.ReadValue(key, "Restore token");
            const auto* token = value ? std::get_if<std::string>(&*value) : nullptr;
            return token ? *token : std::string();
          },
          [&settings, key](const std::string& token) {
            try {
              settings.WriteValue(key, "Restore token", token);
            } catch (const std::exception& error) {
              std::cerr << "ZEM: the portal's consent is not kept: " << error.what() << std::endl;
            }
          }};
}

// ChooseDesktop has checked the name.
std::unique_ptr<IDesktop> CreateDesktop(const std::string& name, int argc, char** argv,
                                        ISettingsStore& settings) {
  if (name == "wayland-wlr") return std::make_unique<TWlrDesktop>(argc, argv);
  if (name == "wayland-kde") return std::make_unique<TKdeDesktop>(argc, argv);
  if (name == "wayland-portal") {
    return std::make_unique<TPortalDesktop>(argc, argv, PortalTokens(settings));
  }
  return std::make_unique<TX11Desktop>(argc, argv);
}

// The lines the About box adds and the program says once at start: the version, the live paths and
// why a better one was not taken.
std::string DesktopNotice(IDesktop& desktop, const TDesktopChoice& choice) {
  std::string notice = "ZEM " ZEM_VERSION " - " + desktop.Description() +
                       "\nSettings are kept in " + DefaultSettingsPath().string() + ".";
  if (!choice.fallbackReason.empty()) notice += "\n" + choice.fallbackReason;
  return notice;
}

// Qt's X11 platform and Xlib end the process with exit(1) from inside the event loop when the X
// server goes away (XWayland with its compositor too), and the window's shutdown never runs. What
// the exit handler finds here saves the settings then; the keys and buttons the handheld held need
// no release, as the display that had them is gone.
std::function<void()>& SaveAtExit() {
  static std::function<void()> save;
  return save;
}

void SaveSettingsAtExit() {
  const std::function<void()> save = std::exchange(SaveAtExit(), nullptr);
  if (!save) return;
  try {
    save();
    std::cerr << "ZEM: the display went away; the settings were saved." << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "ZEM: the display went away, and the settings were not saved: " << error.what()
              << std::endl;
  }
}

// Creates the window, runs the message loop until the program is ended, and destroys the window
// again, which releases what the handheld pressed, saves the settings and closes the link.
void RunZem(IDesktop& desktop, const TDesktopChoice& choice, TTomlSettingsStore& settings) {
  IApplication& application = desktop.Application();
  application.Initialize();
  application.SetTitle("ZEM");

  desktop.Open();
  const std::string notice = DesktopNotice(desktop, choice);
  std::cerr << notice << std::endl;

  // Keys and buttons the handheld pressed and never released are released when ZEM ends.
  TPressTracker input(desktop.Input());
  TPosixSerialPortFactory ports;
  ports.SetDeviceMapping([&settings](uint32_t port) { return PortDevicePath(settings, port); });
  TLinuxSerialDevices devices(application.MainThread());

  {
    // Cleared however the block ends, once the window is gone: until its shutdown has saved the
    // settings, an exit from inside that shutdown still saves them.
    struct TClearSaveAtExit {
      ~TClearSaveAtExit() { SaveAtExit() = {}; }
    } clearSave;
    // The window releases what the handheld pressed as the first step of its shutdown, before a
    // message box or the end of the link could hold the keys down.
    TZemForm form(
        TZemPlatform{application, desktop.Surface(), input, desktop.Screen(), settings, ports,
                     [&input] { input.ReleaseAll(); }, notice, &devices,
                     [&desktop](IPortAssignments& table) { desktop.ShowDeviceDialog(table); }});
    SaveAtExit() = [&form] { form.SaveSettingsIfUnsaved(); };
    desktop.AttachWindow(form.Form, form.MainMenu1);
    form.Show();
    application.Run();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The handler's own state first, so that it outlives the handler at exit.
  SaveAtExit() = nullptr;
  std::atexit(SaveSettingsAtExit);
  std::unique_ptr<TTomlSettingsStore> settings;
  std::unique_ptr<IDesktop> desktop;
  TDesktopChoice choice;
  try {
    const std::vector<TDesktopKind> kinds = DesktopKinds();
    choice = ChooseDesktop(TSessionEnvironment::FromProcess(), kinds);
    settings = std::make_unique<TTomlSettingsStore>(DefaultSettingsPath());
    desktop = CreateDesktop(choice.backend, argc, argv, *settings);
  } catch (const std::exception& error) {
    std::cerr << "ZEM: " << error.what() << '\n';
    return 1;
  }
  try {
    RunZem(*desktop, choice, *settings);
  } catch (const std::exception& error) {
    desktop->Application().ShowException(error);
    return 1;
  }
  return 0;
}
