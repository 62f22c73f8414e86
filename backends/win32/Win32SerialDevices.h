#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backends/win32/SerialPortList.h"
#include "platform/SerialDevices.h"

// Where the list of COM ports comes from: the system's answers, or made-up ones in the tests.
class IWin32PortSources {
 public:
  virtual ~IWin32PortSources() = default;
  // The present ports of Plug and Play (SetupAPI: the Ports class and the COM port interface).
  virtual std::vector<TPnpPort> PnpPorts() = 0;
  // HKLM\HARDWARE\DEVICEMAP\SERIALCOMM.
  virtual std::vector<TRegistryPort> RegistryPorts() = 0;
  // The COM ports among the DOS device names, with their targets.
  virtual std::vector<TDosPort> DosPorts() = 0;
  // Whether a port of that name ("COM3", "\\.\COM12") can be reached now.
  virtual bool Present(const std::string& name) = 0;
};

// The system's answers. Present asks QueryDosDevice first and then opens the port without access
// rights (which neither takes it nor touches its lines): Wine knows the ports that a link in
// dosdevices makes only by opening them, and lists none of them anywhere.
class TWin32PortSources : public IWin32PortSources {
 public:
  std::vector<TPnpPort> PnpPorts() override;
  std::vector<TRegistryPort> RegistryPorts() override;
  std::vector<TDosPort> DosPorts() override;
  bool Present(const std::string& name) override;
};

// The COM ports of Windows, named "COMn" (the name Windows keeps for an adapter across unplugs),
// described by Plug and Play where it knows them. Where Plug and Play lists no port at all (Wine),
// the ports of the registry's map and the DOS device names are listed, and COM1 to COM256 that
// Present finds.
//
// A watch is a hidden message-only window on the thread that starts it (the main thread), so its
// notices run there. It registers for the arrival and removal of COM port interfaces
// (WM_DEVICECHANGE); when pollEverySecond is set (Wine sends no such notices for its ports) it also
// looks once a second and tells only of a change.
class TWin32SerialDevices : public ISerialDevices {
 public:
  explicit TWin32SerialDevices(IWin32PortSources& sources,
                               bool pollEverySecond = !SystemSendsDeviceNotices());

  std::vector<TSerialDeviceInfo> List() override;
  std::unique_ptr<IWatch> WatchDevices(std::function<void()> onChange) override;
  std::unique_ptr<IWatch> WatchPath(const std::string& path,
                                    std::function<void()> onPresent) override;

  // False under Wine, whose COM ports are links in dosdevices that no notice follows.
  static bool SystemSendsDeviceNotices();

  // The watch's window (an HWND), for the tests to send it the system's notices.
  static void* WatchWindow(IWatch& watch);
  // Times the watches have looked at the ports (a notice or a tick), for the figures.
  static unsigned long Looks();

 private:
  IWin32PortSources& sources_;
  bool pollEverySecond_;
};
