/*
 * Runs the serial device dialog as a plain popup window with its own modal message loop. Create
 * builds the controls and puts the dialog object in the window's user data, where the static
 * WindowProc finds it and turns button and list notifications into AssignSelected and Finish
 * calls. Chosen assignments collect in pending_ by port, and only Finish(true) hands them to
 * IPortAssignments::Assign. Fill rebuilds the device list from the port owner on each
 * OnDevicesChanged while the dialog lives, and ShowPorts relabels every port from the pending or
 * current assignments.
 */
#include "backends/win32/Win32DeviceDialog.h"

// Last: see Win32.h.
#include "backends/win32/Win32.h"

namespace {

constexpr wchar_t kDialogClass[] = L"ZemDeviceDialog";
constexpr int kWidth = 720;
constexpr int kHeight = 380;

// The id comes back in the low word of WM_COMMAND's wParam, where WindowProc compares it with
// AssignId, ListId, IDOK and IDCANCEL; labels pass 0 since they send no commands.
HWND Child(HWND parent, const wchar_t* kind, const wchar_t* text, DWORD style, int x, int y, int w,
           int h, int id) {
  HWND control = CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
               TRUE);
  return control;
}

// Described("FTDI", "0403:6001") gives "FTDI (0403:6001)"; with an empty ID or a name equal to it,
// just the name; with an empty name, just the ID.
std::string Described(const std::string& name, const std::string& id) {
  if (id.empty() || name == id) return name;
  if (name.empty()) return id;
  return name + " (" + id + ")";
}

}  // namespace

// The HWNDs that are read or changed after creation; OK and Cancel are not kept. It is defined
// here, where HWND is known, and the header only declares it.
struct TWin32DeviceDialog::TControls {
  HWND list = nullptr;
  HWND choice = nullptr;
  HWND assign = nullptr;
  HWND labels[IPortAssignments::PortCount] = {};
};

TWin32DeviceDialog::TWin32DeviceDialog(IPortAssignments& ports,
                                       std::function<void(const std::exception&)> onError)
    : ports_(ports), onError_(std::move(onError)), controls_(new TControls) {}

// The callback captures this and calls Fill, so it is cleared first. Zeroing the user data makes
// WindowProc pass the messages DestroyWindow still sends straight to DefWindowProcW.
TWin32DeviceDialog::~TWin32DeviceDialog() {
  ports_.OnDevicesChanged = nullptr;
  if (window_ != nullptr) {
    SetWindowLongPtrW(static_cast<HWND>(window_), GWLP_USERDATA, 0);
    DestroyWindow(static_cast<HWND>(window_));
  }
  delete controls_;
}

void* TWin32DeviceDialog::List() const {
  return controls_->list;
}

void* TWin32DeviceDialog::PortChoice() const {
  return controls_->choice;
}

// Ports count from 1: COM1 is labels[0].
void* TWin32DeviceDialog::PortLabel(uint32_t port) const {
  return controls_->labels[port - 1];
}

// Parts join with an em dash and empty parts are skipped: product "USB Serial Port", vendor
// "FTDI", IDs 0403 and 6001, serial "A50285BI", driver "FTDIBUS" and ports {1, 3} give the path,
// then "USB Serial Port — FTDI (0403:6001) — serial A50285BI — FTDIBUS  [COM1, COM3]".
std::string TWin32DeviceDialog::DescribeDevice(const TSerialDeviceInfo& device,
                                               const std::vector<uint32_t>& ports) {
  std::string line = device.path;
  const auto add = [&line](const std::string& part) {
    if (!part.empty()) line += "  \xE2\x80\x94  " + part;  // an em dash between the parts
  };
  add(device.product);
  std::string ids;
  if (!device.vendorId.empty()) ids = device.vendorId + ":" + device.productId;
  // A vendor equal to the vendor ID (both empty included) adds the IDs alone; a vendor name leads
  // with the IDs in parentheses.
  if (device.vendor != device.vendorId)
    add(Described(device.vendor, ids));
  else
    add(ids);
  if (!device.serialNumber.empty()) add("serial " + device.serialNumber);
  add(device.driver);
  if (!ports.empty()) {
    std::string names;
    for (uint32_t port : ports)
      names += (names.empty() ? "" : ", ") + ("COM" + std::to_string(port));
    line += "  [" + names + "]";
  }
  return line;
}

// Makes the window and its controls without showing them. WindowProc acts only once the user data
// holds this, which is set just after CreateWindowExW, so the messages sent during creation go to
// DefWindowProcW.
void TWin32DeviceDialog::Create(void* owner) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = reinterpret_cast<WNDPROC>(reinterpret_cast<void*>(&WindowProc));
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kDialogClass;
  RegisterClassW(&windowClass);  // fails harmlessly once it exists

  HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME, kDialogClass, L"Serial devices",
                                WS_POPUP | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT,
                                kWidth, kHeight, static_cast<HWND>(owner), nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  window_ = window;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  RECT client{};
  GetClientRect(window, &client);
  // The controls span the client width less a 10-pixel margin on each side.
  const int width = client.right - 20;
  controls_->list =
      Child(window, L"LISTBOX", L"", WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | LBS_NOTIFY,
            10, 10, width, 170, ListId);
  // Lets long lines scroll sideways up to 1600 pixels, since a list box has no horizontal scroll
  // range of its own.
  SendMessageW(controls_->list, LB_SETHORIZONTALEXTENT, 1600, 0);
  // Port labels stack 22 pixels apart from y=190; the combo box and Assign sit to their right, on
  // the first label's row.
  int y = 190;
  for (uint32_t port = 1; port <= IPortAssignments::PortCount; ++port) {
    controls_->labels[port - 1] =
        Child(window, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, 10, y, width - 230, 20, 0);
    y += 22;
  }
  controls_->choice = Child(window, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL,
                            width - 210, 190, 100, 160, PortChoiceId);
  for (uint32_t port = 1; port <= IPortAssignments::PortCount; ++port) {
    const std::wstring name = L"COM" + std::to_wstring(port);
    SendMessageW(controls_->choice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  // Combo index i stands for port i+1, which AssignSelected relies on; COM1 starts selected.
  SendMessageW(controls_->choice, CB_SETCURSEL, 0, 0);
  controls_->assign = Child(window, L"BUTTON", L"&Assign", BS_PUSHBUTTON | WS_TABSTOP, width - 100,
                            190, 110, 26, AssignId);
  // Off until a device line is selected; Fill and the LBN_SELCHANGE handler turn it on.
  EnableWindow(controls_->assign, FALSE);
  Child(window, L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, width - 210, client.bottom - 36,
        100, 26, IDOK);
  Child(window, L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, width - 100, client.bottom - 36,
        110, 26, IDCANCEL);

  // Devices that come and go while the dialog is open refill the list; the destructor clears this.
  ports_.OnDevicesChanged = [this] { Fill(); };
  Fill();
  // Over the owner's middle.
  if (owner != nullptr) {
    RECT area{};
    GetWindowRect(static_cast<HWND>(owner), &area);
    // Centres the fixed outer size on the owner's window rectangle: an owner from x=100 to 1100
    // gives left = (100 + 1100 - 720) / 2 = 240.
    SetWindowPos(window, nullptr, (area.left + area.right - kWidth) / 2,
                 (area.top + area.bottom - kHeight) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
}

// The owner stays disabled until Finish sets closed_, so only the dialog takes input.
// IsDialogMessageW gives Tab moves between WS_TABSTOP controls, and Enter and Escape as IDOK and
// IDCANCEL commands.
bool TWin32DeviceDialog::ShowModal(void* owner) {
  Create(owner);
  HWND window = static_cast<HWND>(window_);
  if (owner != nullptr) EnableWindow(static_cast<HWND>(owner), FALSE);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  MSG msg;
  while (!closed_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // The program is ending: the loop that waits for it gets its quit again.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // On a GetMessageW error the loop ends with closed_ unset and ok_ false.
    if (got < 0) break;
    if (IsDialogMessageW(window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The owner is enabled again before the dialog hides, so activation can return to it.
  if (owner != nullptr) {
    EnableWindow(static_cast<HWND>(owner), TRUE);
    SetForegroundWindow(static_cast<HWND>(owner));
  }
  // Hidden, not destroyed; the destructor destroys the window.
  ShowWindow(window, SW_HIDE);
  return ok_;
}

// A pending choice wins over the current assignment and gives its device's path, or its kernel
// path when the path is empty.
std::string TWin32DeviceDialog::Effective(uint32_t port) {
  const auto waiting = pending_.find(port);
  if (waiting != pending_.end()) {
    const TSerialDeviceInfo& device = waiting->second;
    return device.path.empty() ? device.kernelPath : device.path;
  }
  return ports_.Assigned(port);
}

// Collects the ports whose effective path equals the device's path or its non-empty kernel path,
// so a pending assignment shows beside its device before OK.
std::vector<uint32_t> TWin32DeviceDialog::PortsOf(const TSerialDeviceInfo& device) {
  std::vector<uint32_t> ports;
  for (uint32_t port = 1; port <= IPortAssignments::PortCount; ++port) {
    const std::string path = Effective(port);
    if (path == device.path || (!device.kernelPath.empty() && path == device.kernelPath)) {
      ports.push_back(port);
    }
  }
  return ports;
}

// Lines follow the order of ports_.Devices(); each line's item data is its index there, and shown_
// holds the path at that index.
void TWin32DeviceDialog::Fill() {
  HWND list = controls_->list;
  // The selection follows the device, not the line, across a refill.
  std::string selected;
  const LRESULT current = SendMessageW(list, LB_GETCURSEL, 0, 0);
  const auto& devices = ports_.Devices();
  if (current != LB_ERR) {
    const auto index = static_cast<std::size_t>(SendMessageW(list, LB_GETITEMDATA, current, 0));
    // shown_ still holds the previous fill, so the old line's index leads to the path of the
    // device selected before.
    if (index < shown_.size()) selected = shown_[index];
  }
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  shown_.clear();
  LRESULT reselect = LB_ERR;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const std::wstring line = Widen(DescribeDevice(devices[i], PortsOf(devices[i])));
    const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    SendMessageW(list, LB_SETITEMDATA, at, static_cast<LPARAM>(i));
    shown_.push_back(devices[i].path);
    if (!selected.empty() && devices[i].path == selected) reselect = at;
  }
  if (reselect != LB_ERR) SendMessageW(list, LB_SETCURSEL, reselect, 0);
  // Assign is enabled only when the previously selected device is still listed.
  EnableWindow(controls_->assign, reselect != LB_ERR);
  ShowPorts();
}

void TWin32DeviceDialog::ShowPorts() {
  for (uint32_t port = 1; port <= IPortAssignments::PortCount; ++port) {
    std::string text = "COM" + std::to_string(port) + ": " + Effective(port);
    if (pending_.count(port) != 0) text += "  (on OK)";
    SetWindowTextW(controls_->labels[port - 1], Widen(text).c_str());
  }
}

// Stores the selected device for the chosen port in pending_, replacing an earlier pending choice
// for it: combo index 2 gives port 3. Without a selection in both controls, nothing changes.
void TWin32DeviceDialog::AssignSelected() {
  const LRESULT current = SendMessageW(controls_->list, LB_GETCURSEL, 0, 0);
  const LRESULT choice = SendMessageW(controls_->choice, CB_GETCURSEL, 0, 0);
  if (current == LB_ERR || choice == CB_ERR) return;
  const auto index =
      static_cast<std::size_t>(SendMessageW(controls_->list, LB_GETITEMDATA, current, 0));
  const auto& devices = ports_.Devices();
  if (index >= devices.size()) return;
  pending_[static_cast<uint32_t>(choice) + 1] = devices[index];
  Fill();
}

// Pending assignments go in port order. One that throws is reported through onError_ and the rest
// still go ahead. Both outcomes end ShowModal's loop through closed_.
void TWin32DeviceDialog::Finish(bool ok) {
  if (ok) {
    for (const auto& [port, device] : pending_) {
      try {
        ports_.Assign(port, device);
      } catch (const std::exception& error) {
        if (onError_) onError_(error);
      }
    }
    pending_.clear();
  }
  ok_ = ok;
  closed_ = true;
}

// Messages before Create stores this, or after the destructor zeroes it, go straight to
// DefWindowProcW.
intptr_t __stdcall TWin32DeviceDialog::WindowProc(void* handle, unsigned message, uintptr_t wParam,
                                                  intptr_t lParam) {
  HWND window = static_cast<HWND>(handle);
  auto* dialog = reinterpret_cast<TWin32DeviceDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (dialog != nullptr) {
    switch (message) {
      case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const int code = HIWORD(wParam);
        if (id == IDOK) {
          dialog->Finish(true);
          return 0;
        }
        if (id == IDCANCEL) {
          dialog->Finish(false);
          return 0;
        }
        if (id == AssignId && code == BN_CLICKED) {
          dialog->AssignSelected();
          return 0;
        }
        if (id == ListId && code == LBN_SELCHANGE) {
          EnableWindow(dialog->controls_->assign,
                       SendMessageW(dialog->controls_->list, LB_GETCURSEL, 0, 0) != LB_ERR);
          return 0;
        }
        // A double click assigns as the Assign button does.
        if (id == ListId && code == LBN_DBLCLK) {
          dialog->AssignSelected();
          return 0;
        }
        break;
      }
      // The close box counts as Cancel, and the window is not destroyed here.
      case WM_CLOSE:
        dialog->Finish(false);
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
