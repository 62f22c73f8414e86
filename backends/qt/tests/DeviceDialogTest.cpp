/*
 * Drives the serial device dialog over an in-memory port table. It checks the columns built from
 * each device and that an assign button acts only on a selected row, writing the port through
 * IPortAssignments. It also checks that a change of the device list keeps the selection on the
 * same device, and that a failing assignment reaches the error callback instead of escaping the
 * click.
 */
#include <gmock/gmock.h>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <map>
#include <string>
#include <vector>

#include "backends/qt/DeviceDialog.h"
#include "backends/qt/tests/QtTestSupport.h"
#include "platform/Exception.h"

namespace {

// A port table held in memory.
class TTablePorts : public IPortAssignments {
 public:
  std::vector<TSerialDeviceInfo> devices;
  // Port number to device path. A port with no entry reads as an empty path through Assigned,
  // which also adds that entry to the map.
  std::map<uint32_t, std::string> assigned;
  bool refuse = false;

  const std::vector<TSerialDeviceInfo>& Devices() const override { return devices; }
  std::string Assigned(uint32_t port) override { return assigned[port]; }
  // Walks the map in ascending port order, so the ports come out sorted; a device with no port
  // gives an empty list.
  std::vector<uint32_t> PortsOf(const TSerialDeviceInfo& device) override {
    std::vector<uint32_t> ports;
    for (const auto& [port, path] : assigned) {
      if (path == device.path) ports.push_back(port);
    }
    return ports;
  }
  void Assign(uint32_t port, const TSerialDeviceInfo& device) override {
    // Throws before the map changes, so a refused assignment leaves the table as it was.
    if (refuse) throw Exception("Cannot save settings");
    assigned[port] = device.path;
  }
};

const TSerialDeviceInfo Ftdi{"/dev/serial/by-id/usb-FTDI_A1-if00-port0",
                             "/dev/ttyUSB0",
                             "FTDI",
                             "FT232R USB UART",
                             "0403",
                             "6001",
                             "A1",
                             "ftdi_sio"};
const TSerialDeviceInfo Uart{"/dev/ttyS0", "/dev/ttyS0", "", "", "", "", "", "serial8250"};

class DeviceDialogTest : public TDisplayTest {};

TEST_F(DeviceDialogTest, ListsAssignsAndFollowsTheDevices) {
  TTablePorts ports;
  ports.devices = {Ftdi, Uart};
  // Port 3 already holds the second device, so row 1's port column reads COM3 before any click.
  ports.assigned[3] = Uart.path;
  std::vector<std::string> errors;
  TDeviceDialog dialog(nullptr, ports,
                       [&](const std::exception& error) { errors.push_back(error.what()); });
  QTableWidget& table = dialog.Table();

  ASSERT_EQ(table.rowCount(), 2);
  EXPECT_EQ(table.item(0, 0)->text().toStdString(), Ftdi.path);
  // Columns 1 and 2 join a name with its id in parentheses: vendor FTDI with id 0403 gives FTDI
  // (0403).
  EXPECT_EQ(table.item(0, 1)->text().toStdString(), "FTDI (0403)");
  EXPECT_EQ(table.item(0, 2)->text().toStdString(), "FT232R USB UART (6001)");
  EXPECT_EQ(table.item(0, 3)->text().toStdString(), "A1");
  EXPECT_EQ(table.item(0, 4)->text().toStdString(), "ftdi_sio");
  EXPECT_EQ(table.item(1, 5)->text().toStdString(), "COM3");
  EXPECT_FALSE(dialog.AssignButton(1).isEnabled());  // nothing selected yet

  table.selectRow(0);
  ASSERT_TRUE(dialog.AssignButton(2).isEnabled());
  dialog.AssignButton(2).click();
  EXPECT_EQ(ports.assigned[2], Ftdi.path);
  EXPECT_EQ(dialog.PortLabel(2).text().toStdString(), "COM2: " + Ftdi.path);
  EXPECT_EQ(table.item(0, 5)->text().toStdString(), "COM2");

  // A device comes before the selected one: the selection stays on its device.
  const TSerialDeviceInfo acm{"/dev/ttyACM0", "/dev/ttyACM0", "2341", "0043",
                              "2341",         "0043",         "",     "cdc_acm"};
  ports.devices = {acm, Ftdi};
  ports.OnDevicesChanged();
  ASSERT_EQ(table.rowCount(), 2);
  ASSERT_FALSE(table.selectedItems().isEmpty());
  EXPECT_EQ(table.selectedItems().front()->row(), 1);

  ports.refuse = true;
  // The first device is still selected, so the click reaches Assign, which throws; the dialog
  // hands the error to the callback given at construction.
  dialog.AssignButton(4).click();
  EXPECT_THAT(errors, testing::ElementsAre("Cannot save settings"));
}

}  // namespace
