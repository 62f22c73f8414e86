// The Win32 device dialog driven through its controls' messages, against a port table of the
// test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "backends/win32/Win32DeviceDialog.h"
#include "platform/Exception.h"
// Last: see Win32.h.
#include "backends/win32/Win32.h"

namespace {

using ::testing::ElementsAre;

// Stands in for the port table: `assigned` holds only the ports the test or the dialog has mapped,
// and `assignCalls` records every `Assign`, including refused ones, so tests can tell whether
// anything reached the table before OK.
class TTable : public IPortAssignments {
 public:
  std::vector<TSerialDeviceInfo> devices;
  std::map<uint32_t, std::string> assigned;
  std::vector<std::pair<uint32_t, std::string>> assignCalls;
  bool refuse = false;

  const std::vector<TSerialDeviceInfo>& Devices() const override { return devices; }
  std::string Assigned(uint32_t port) override {
    const auto found = assigned.find(port);
    // An unmapped port names its own COM port, so port 2 reads "COM2". That is the text the label
    // shows at the start of the OK test.
    return found != assigned.end() ? found->second : "COM" + std::to_string(port);
  }
  std::vector<uint32_t> PortsOf(const TSerialDeviceInfo& device) override {
    std::vector<uint32_t> ports;
    for (uint32_t port = 1; port <= PortCount; ++port) {
      // A device's ports are those whose assignment equals its path. At the start COM3 gets [3];
      // once port 2 is assigned to COM3 it gets [2, 3].
      if (Assigned(port) == device.path) ports.push_back(port);
    }
    return ports;
  }
  void Assign(uint32_t port, const TSerialDeviceInfo& device) override {
    // Recorded before the refusal so a refused save still counts as a call.
    assignCalls.emplace_back(port, device.path);
    // The dialog is expected to catch this and hand its `what()` to the error callback, which the
    // refusal test checks.
    if (refuse) throw Exception("Cannot save settings");
    assigned[port] = device.path;
  }
};

TSerialDeviceInfo Port(const std::string& path, const std::string& product) {
  TSerialDeviceInfo info;
  info.path = path;
  info.product = product;
  return info;
}

std::vector<std::string> Lines(HWND list) {
  std::vector<std::string> lines;
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t text[512] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    lines.push_back(Narrow(text));
  }
  return lines;
}

std::string Text(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 255);
  return Narrow(text);
}

class DeviceDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.devices = {Port("COM1", "Communications Port (COM1)"), Port("COM3", "USB Serial Port")};
    dialog = std::make_unique<TWin32DeviceDialog>(
        table, [this](const std::exception& error) { errors.push_back(error.what()); });
    // Created without an owner and without a modal loop, so the tests drive it by sending messages
    // directly.
    dialog->Create(nullptr);
  }
  HWND List() { return static_cast<HWND>(dialog->List()); }
  void Command(int id, int code = BN_CLICKED) {
    SendMessageW(static_cast<HWND>(dialog->Window()), WM_COMMAND, MAKEWPARAM(id, code), 0);
  }
  // Selects the line of the list and the port, and presses Assign.
  void AssignLine(int line, uint32_t port) {
    SendMessageW(List(), LB_SETCURSEL, static_cast<WPARAM>(line), 0);
    // `LB_SETCURSEL` sends no `LBN_SELCHANGE` of its own, so the notice the dialog waits for is
    // sent by hand.
    Command(TWin32DeviceDialog::ListId, LBN_SELCHANGE);
    // Combo box items start at port 1, so port 2 is item 1.
    SendMessageW(static_cast<HWND>(dialog->PortChoice()), CB_SETCURSEL, port - 1, 0);
    Command(TWin32DeviceDialog::AssignId);
  }

  TTable table;
  std::vector<std::string> errors;
  std::unique_ptr<TWin32DeviceDialog> dialog;
};

TEST(DeviceDialogLineTest, ALineNamesThePortAndWhatIsKnownOfItAndThePortsForIt) {
  TSerialDeviceInfo ftdi{"COM3", "FTDIBUS\\VID_0403+PID_6001+A1A\\0000",
                         "FTDI", "USB Serial Port (COM3)",
                         "0403", "6001",
                         "A1",   "FTDIBUS"};
  EXPECT_EQ(TWin32DeviceDialog::DescribeDevice(ftdi, {1, 3}),
            "COM3  \xE2\x80\x94  USB Serial Port (COM3)  \xE2\x80\x94  FTDI (0403:6001)  "
            "\xE2\x80\x94  serial A1  \xE2\x80\x94  FTDIBUS  [COM1, COM3]");
  // With the vendor equal to its vendor ID, only the ID pair is shown, not the name and IDs
  // together. An empty port list drops the bracket.
  ftdi.vendor = "0403";
  EXPECT_EQ(TWin32DeviceDialog::DescribeDevice(ftdi, {}),
            "COM3  \xE2\x80\x94  USB Serial Port (COM3)  \xE2\x80\x94  0403:6001  "
            "\xE2\x80\x94  serial A1  \xE2\x80\x94  FTDIBUS");
  // With nothing known but the path, the line is the path alone.
  EXPECT_EQ(TWin32DeviceDialog::DescribeDevice(Port("COM9", ""), {}), "COM9");
}

TEST_F(DeviceDialogTest, AssignWaitsForOkWhichAssignsThroughTheTable) {
  EXPECT_THAT(Lines(List()), ElementsAre("COM1  \xE2\x80\x94  Communications Port (COM1)  [COM1]",
                                         "COM3  \xE2\x80\x94  USB Serial Port  [COM3]"));
  EXPECT_EQ(Text(static_cast<HWND>(dialog->PortLabel(2))), "COM2: COM2");
  AssignLine(1, 2);
  // Assign only records the choice: the label and the list show it, but the table hears nothing
  // until OK.
  EXPECT_TRUE(table.assignCalls.empty());
  EXPECT_EQ(Text(static_cast<HWND>(dialog->PortLabel(2))), "COM2: COM3  (on OK)");
  EXPECT_EQ(Lines(List())[1], "COM3  \xE2\x80\x94  USB Serial Port  [COM2, COM3]");
  Command(IDOK);
  EXPECT_TRUE(dialog->Closed());
  EXPECT_THAT(table.assignCalls, ElementsAre(std::make_pair(2u, std::string("COM3"))));
  EXPECT_TRUE(errors.empty());
}

TEST_F(DeviceDialogTest, CancelAndClosingTheWindowAssignNothing) {
  // Port 4 for COM1, pending only, so closing without OK must drop it.
  AssignLine(0, 4);
  Command(IDCANCEL);
  EXPECT_TRUE(dialog->Closed());
  EXPECT_TRUE(table.assignCalls.empty());

  // A dialog with no error callback, on the same table, for the close box case.
  dialog = std::make_unique<TWin32DeviceDialog>(table, nullptr);
  dialog->Create(nullptr);
  AssignLine(0, 4);
  // `WM_CLOSE` ends the dialog the way Cancel does.
  SendMessageW(static_cast<HWND>(dialog->Window()), WM_CLOSE, 0, 0);
  EXPECT_TRUE(dialog->Closed());
  EXPECT_TRUE(table.assignCalls.empty());
}

TEST_F(DeviceDialogTest, TheListFollowsTheDevicesAndTheSelectionFollowsItsDevice) {
  // Index 1 is COM3 in the order set up in `SetUp`.
  SendMessageW(List(), LB_SETCURSEL, 1, 0);  // COM3
  table.devices = {Port("COM2", "Bluetooth link"), Port("COM1", "Communications Port (COM1)"),
                   Port("COM3", "USB Serial Port")};
  // The dialog is expected to have set the table's change hook. The test calls it as the table
  // would.
  ASSERT_TRUE(table.OnDevicesChanged);
  table.OnDevicesChanged();
  ASSERT_EQ(Lines(List()).size(), 3u);
  const LRESULT selected = SendMessageW(List(), LB_GETCURSEL, 0, 0);
  ASSERT_NE(selected, LB_ERR);
  // COM2 now comes first, so COM3 moved to index 2. Keeping index 1 would have selected COM1
  // instead.
  EXPECT_EQ(Lines(List())[static_cast<size_t>(selected)].substr(0, 4), "COM3");

  // The selected device gone: nothing is selected, and Assign does nothing.
  table.devices = {Port("COM1", "Communications Port (COM1)")};
  table.OnDevicesChanged();
  EXPECT_EQ(SendMessageW(List(), LB_GETCURSEL, 0, 0), LB_ERR);
  Command(TWin32DeviceDialog::AssignId);
  Command(IDOK);
  EXPECT_TRUE(table.assignCalls.empty());

  // The dialog gone, the table calls it no more.
  dialog.reset();
  // Destroying the dialog must clear the hook so the table cannot call into a freed dialog.
  EXPECT_FALSE(table.OnDevicesChanged);
}

TEST_F(DeviceDialogTest, AnAssignmentTheSettingsRefuseIsShownAsAnError) {
  table.refuse = true;
  AssignLine(1, 1);
  Command(IDOK);
  EXPECT_THAT(errors, ElementsAre("Cannot save settings"));
}

// Presses a button of the open device dialog from a timer of the modal loop.
int pressed = 0;
// A timer procedure gets no context of its own, so its results travel through these globals.
HWND modalOwner = nullptr;
bool ownerEnabledWhileOpen = true;
void CALLBACK PressOk(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = FindWindowW(L"ZemDeviceDialog", nullptr);
  // The timer keeps firing until the modal window is visible, so the press never lands before the
  // loop runs.
  if (dialog == nullptr || !IsWindowVisible(dialog)) return;
  // Stopped after the first press; the test expects exactly one.
  KillTimer(nullptr, timer);
  ++pressed;
  ownerEnabledWhileOpen = IsWindowEnabled(modalOwner) != FALSE;
  // Posted, not sent, so the modal loop takes it like a real click.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

TEST(DeviceDialogModalTest, TheOwnerWaitsDisabledUntilOkAndAQuitEndsTheDialogAndStaysQueued) {
  TTable table;
  table.devices = {Port("COM1", "")};
  HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  modalOwner = owner;
  {
    TWin32DeviceDialog dialog(table, nullptr);
    // A thread timer with no window. Its procedure only runs when the modal loop dispatches
    // `WM_TIMER`.
    SetTimer(nullptr, 0, 20, PressOk);
    // True means the dialog ended with OK.
    EXPECT_TRUE(dialog.ShowModal(owner));
  }
  EXPECT_EQ(pressed, 1);
  EXPECT_FALSE(ownerEnabledWhileOpen);
  EXPECT_TRUE(IsWindowEnabled(owner));

  // The program ending while the dialog is open: it closes as cancelled, and the quit is there
  // for the program's own loop.
  {
    TWin32DeviceDialog dialog(table, nullptr);
    // The quit is queued before the loop starts, so the loop meets it first. It returns false and
    // must leave the quit in the queue.
    PostQuitMessage(3);
    EXPECT_FALSE(dialog.ShowModal(owner));
  }
  EXPECT_TRUE(IsWindowEnabled(owner));
  MSG msg;
  // The same exit code, 3, is still queued for the caller's loop.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
  DestroyWindow(owner);
}

}  // namespace
