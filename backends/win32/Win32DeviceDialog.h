#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/SerialDevices.h"

// The device dialog on Win32, of plain controls: a list of the serial devices present (name,
// description, vendor and product IDs, serial number, driver, the ports that stand for it),
// refilled while it is open as devices come and go; a choice of COM1 to COM4 and "Assign", which
// makes the chosen port stand for the selected device; the four ports with what they stand for.
// Assignments wait until OK, which makes them through the port table's owner (IPortAssignments);
// Cancel drops them.
class TWin32DeviceDialog {
 public:
  // onError receives an error of an assignment (the settings refusing it).
  TWin32DeviceDialog(IPortAssignments& ports, std::function<void(const std::exception&)> onError);
  ~TWin32DeviceDialog();

  TWin32DeviceDialog(const TWin32DeviceDialog&) = delete;
  TWin32DeviceDialog& operator=(const TWin32DeviceDialog&) = delete;

  // Shows the dialog over owner (an HWND, or null) and returns when it is closed, the owner
  // disabled meanwhile. True when it was closed with OK.
  bool ShowModal(void* owner);

  // The parts, for the tests: Create makes the window without waiting; the controls are HWNDs.
  void Create(void* owner);
  bool Closed() const { return closed_; }
  void* Window() const { return window_; }
  void* List() const;
  void* PortChoice() const;
  void* PortLabel(uint32_t port) const;
  static constexpr int AssignId = 101;
  static constexpr int ListId = 102;
  static constexpr int PortChoiceId = 103;

  // One line of the list for device, with the ports (1 to 4) that stand for it.
  static std::string DescribeDevice(const TSerialDeviceInfo& device,
                                    const std::vector<uint32_t>& ports);

 private:
  struct TControls;
  static intptr_t __stdcall WindowProc(void* window, unsigned message, uintptr_t wParam,
                                       intptr_t lParam);
  void Fill();
  void ShowPorts();
  void AssignSelected();
  void Finish(bool ok);
  std::string Effective(uint32_t port);
  std::vector<uint32_t> PortsOf(const TSerialDeviceInfo& device);

  IPortAssignments& ports_;
  std::function<void(const std::exception&)> onError_;
  std::map<uint32_t, TSerialDeviceInfo> pending_;
  std::vector<std::string> shown_;  // the device path of each line, by its item data
  void* window_ = nullptr;
  TControls* controls_ = nullptr;
  bool closed_ = false;
  bool ok_ = false;
};
