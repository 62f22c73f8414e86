#include "backends/win32/Win32SerialDevices.h"

#include <atomic>
#include <set>

#include "platform/Exception.h"
// Last: see Win32.h.
#include "backends/win32/Win32.h"
// After <windows.h>, which they need.
#include <dbt.h>
#include <setupapi.h>

namespace {

// {4D36E978-E325-11CE-BFC1-08002BE10318}: the Ports (COM and LPT) device class.
const GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// {86E0D1E0-8089-11D0-9CE4-08003E301F73}: the COM port device interface.
const GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

constexpr wchar_t kWatchWindowClass[] = L"ZemDeviceWatch";
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 1000;

std::atomic<unsigned long> looks{0};

std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  wchar_t buffer[1024] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                         reinterpret_cast<BYTE*>(buffer), sizeof buffer - 4,
                                         nullptr)) {
    return "";
  }
  // A REG_MULTI_SZ (the hardware IDs) gives its first string.
  return Narrow(buffer);
}

std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
  HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return "";
  wchar_t name[64] = {};
  DWORD size = sizeof name - sizeof(wchar_t);
  DWORD type = 0;
  std::string result;
  if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
          ERROR_SUCCESS &&
      type == REG_SZ) {
    result = Narrow(name);
  }
  RegCloseKey(key);
  return result;
}

void AddPnpPorts(const GUID& guid, DWORD flags, std::vector<TPnpPort>& ports) {
  HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, flags);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    TPnpPort port;
    port.portName = PortNameOf(set, device);
    if (ComPortNumber(port.portName) == 0) continue;  // an LPT port, or no name yet
    port.friendlyName = DeviceProperty(set, device, SPDRP_FRIENDLYNAME);
    port.manufacturer = DeviceProperty(set, device, SPDRP_MFG);
    port.hardwareId = DeviceProperty(set, device, SPDRP_HARDWAREID);
    port.service = DeviceProperty(set, device, SPDRP_SERVICE);
    wchar_t instance[512] = {};
    if (SetupDiGetDeviceInstanceIdW(set, &device, instance, 511, nullptr)) {
      port.instanceId = Narrow(instance);
    }
    ports.push_back(std::move(port));
  }
  SetupDiDestroyDeviceInfoList(set);
}

// "\\.\COM12" → "COM12".
std::string WithoutDeviceNamespace(const std::string& name) {
  return name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
}

class TWatch : public ISerialDevices::IWatch {
 public:
  // check says whether the notice goes out; fromSystem is true for the system's own notice.
  using TCheck = std::function<bool(bool fromSystem)>;

  TWatch(TCheck check, std::function<void()> notice, bool poll)
      : check_(std::move(check)), notice_(std::move(notice)) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWatchWindowClass;
    RegisterClassW(&windowClass);  // fails harmlessly once it exists
    window_ = CreateWindowExW(0, kWatchWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) {
      throw Exception("Cannot create the device watch window: " + std::to_string(GetLastError()));
    }
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kComPortInterface;
    registration_ = RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (poll) SetTimer(window_, kPollTimer, kPollMs, nullptr);
  }

  ~TWatch() override {
    if (registration_ != nullptr) UnregisterDeviceNotification(registration_);
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    KillTimer(window_, kPollTimer);
    DestroyWindow(window_);
  }

  HWND Window() const { return window_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* watch = reinterpret_cast<TWatch*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (watch != nullptr) {
      if (message == WM_TIMER && wParam == kPollTimer) {
        watch->Look(false);
        return 0;
      }
      if (message == WM_DEVICECHANGE &&
          (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE ||
           wParam == DBT_DEVNODES_CHANGED)) {
        watch->Look(true);
        return TRUE;
      }
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  // The notice may end the watch: it is called last, on a copy.
  void Look(bool fromSystem) {
    ++looks;
    if (!check_(fromSystem)) return;
    const std::function<void()> notice = notice_;
    notice();
  }

  TCheck check_;
  std::function<void()> notice_;
  HWND window_ = nullptr;
  HDEVNOTIFY registration_ = nullptr;
};

}  // namespace

std::vector<TPnpPort> TWin32PortSources::PnpPorts() {
  std::vector<TPnpPort> ports;
  AddPnpPorts(kPortsClass, DIGCF_PRESENT, ports);
  AddPnpPorts(kComPortInterface, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, ports);
  return ports;
}

std::vector<TRegistryPort> TWin32PortSources::RegistryPorts() {
  std::vector<TRegistryPort> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[256] = {};
    wchar_t value[256] = {};
    DWORD nameLength = 255;
    DWORD valueSize = sizeof value - sizeof(wchar_t);
    DWORD type = 0;
    const LONG status = RegEnumValueW(key, i, name, &nameLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(value), &valueSize);
    if (status == ERROR_MORE_DATA) continue;  // no COM name is that long
    if (status != ERROR_SUCCESS) break;
    if (type == REG_SZ) ports.push_back({Narrow(name), Narrow(value)});
  }
  RegCloseKey(key);
  return ports;
}

std::vector<TDosPort> TWin32PortSources::DosPorts() {
  std::vector<wchar_t> names(65536);
  DWORD length = 0;
  for (;;) {
    length = QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()));
    if (length != 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER || names.size() > (1u << 22))
      break;
    names.resize(names.size() * 2);
  }
  std::vector<TDosPort> ports;
  for (DWORD at = 0; at < length && names[at] != L'\0';) {
    const std::wstring name(&names[at]);
    at += static_cast<DWORD>(name.size()) + 1;
    const std::string narrow = Narrow(name);
    if (ComPortNumber(narrow) == 0) continue;
    wchar_t target[1024] = {};
    TDosPort port{narrow, ""};
    if (QueryDosDeviceW(name.c_str(), target, 1023) != 0) port.target = Narrow(target);
    ports.push_back(std::move(port));
  }
  return ports;
}

bool TWin32PortSources::Present(const std::string& name) {
  const std::string bare = WithoutDeviceNamespace(name);
  wchar_t target[1024];
  if (QueryDosDeviceW(Widen(bare).c_str(), target, 1023) != 0) return true;
  const HANDLE handle =
      CreateFileW(Widen("\\\\.\\" + bare).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return true;
  }
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

TWin32SerialDevices::TWin32SerialDevices(IWin32PortSources& sources, bool pollEverySecond)
    : sources_(sources), pollEverySecond_(pollEverySecond) {}

std::vector<TSerialDeviceInfo> TWin32SerialDevices::List() {
  const std::vector<TPnpPort> pnp = sources_.PnpPorts();
  const std::vector<TRegistryPort> registry = sources_.RegistryPorts();
  std::vector<TDosPort> dos = sources_.DosPorts();
  if (pnp.empty()) {
    std::set<unsigned> known;
    for (const TRegistryPort& port : registry) known.insert(ComPortNumber(port.portName));
    for (const TDosPort& port : dos) known.insert(ComPortNumber(port.portName));
    for (unsigned n = 1; n <= 256; ++n) {
      const std::string name = "COM" + std::to_string(n);
      if (known.count(n) == 0 && sources_.Present(name)) dos.push_back({name, ""});
    }
  }
  return MergeSerialPorts(pnp, registry, dos);
}

std::unique_ptr<ISerialDevices::IWatch> TWin32SerialDevices::WatchDevices(
    std::function<void()> onChange) {
  // A tick tells only of a change; the system's notice always.
  auto last = std::make_shared<std::vector<TSerialDeviceInfo>>(List());
  auto check = [this, last](bool fromSystem) {
    std::vector<TSerialDeviceInfo> now = List();
    const bool changed = now != *last;
    *last = std::move(now);
    return fromSystem || changed;
  };
  return std::make_unique<TWatch>(std::move(check), std::move(onChange), pollEverySecond_);
}

std::unique_ptr<ISerialDevices::IWatch> TWin32SerialDevices::WatchPath(
    const std::string& path, std::function<void()> onPresent) {
  // Told when the port is there after it was not, or on the system's notice while it is there.
  auto wasPresent = std::make_shared<bool>(sources_.Present(path));
  auto check = [this, path, wasPresent](bool fromSystem) {
    const bool present = sources_.Present(path);
    const bool tell = present && (fromSystem || !*wasPresent);
    *wasPresent = present;
    return tell;
  };
  return std::make_unique<TWatch>(std::move(check), std::move(onPresent), pollEverySecond_);
}

bool TWin32SerialDevices::SystemSendsDeviceNotices() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

void* TWin32SerialDevices::WatchWindow(IWatch& watch) {
  auto* own = dynamic_cast<TWatch*>(&watch);
  return own != nullptr ? own->Window() : nullptr;
}

unsigned long TWin32SerialDevices::Looks() {
  return looks.load();
}
