/*
 * A Qt dialog that lists the serial devices known to IPortAssignments in a table, with a label and
 * a "Use for COMn" button for each of the PortCount ports. Fill rebuilds the table whenever the
 * assignments report a change through OnDevicesChanged, which the destructor clears, and then
 * refreshes the port labels. AssignSelected gives the selected row's device to Assign and refills.
 * The buttons are enabled only while a row is selected.
 */
#include "backends/qt/DeviceDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

enum Column { ColumnDevice, ColumnVendor, ColumnProduct, ColumnSerial, ColumnDriver, ColumnPorts };

// Ports {1, 3} give "COM1, COM3"; an empty list gives an empty string.
QString PortNames(const std::vector<uint32_t>& ports) {
  QStringList names;
  for (uint32_t port : ports) names << QString("COM%1").arg(port);
  return names.join(", ");
}

QString Describe(const std::string& name, const std::string& id) {
  // A name "X" with id "12" gives "X (12)"; an empty id, or one equal to the name, gives the name
  // alone.
  if (id.empty() || name == id) return QString::fromStdString(name);
  return QString::fromStdString(name + " (" + id + ")");
}

}  // namespace

TDeviceDialog::TDeviceDialog(QWidget* parent, IPortAssignments& ports,
                             std::function<void(const std::exception&)> onError)
    : QDialog(parent), ports_(ports), onError_(std::move(onError)) {
  setWindowTitle("Serial devices");
  auto* layout = new QVBoxLayout(this);
  table_ = new QTableWidget(0, 6, this);
  table_->setHorizontalHeaderLabels(
      {"Device", "Vendor", "Product", "Serial number", "Driver", "Port"});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(table_);

  auto* grid = new QGridLayout;
  // Ports run from 1 to PortCount and are stored at index port - 1. Each button's lambda captures
  // its own port number.
  for (uint32_t port = 1; port <= IPortAssignments::PortCount; ++port) {
    portLabels_[port - 1] = new QLabel(this);
    portLabels_[port - 1]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    assign_[port - 1] = new QPushButton(QString("Use for COM%1").arg(port), this);
    assign_[port - 1]->setEnabled(false);
    connect(assign_[port - 1], &QPushButton::clicked, this, [this, port] { AssignSelected(port); });
    grid->addWidget(portLabels_[port - 1], static_cast<int>(port - 1), 0);
    grid->addWidget(assign_[port - 1], static_cast<int>(port - 1), 1);
  }
  grid->setColumnStretch(0, 1);
  layout->addLayout(grid);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
    const bool selected = !table_->selectedItems().isEmpty();
    for (QPushButton* button : assign_) button->setEnabled(selected);
  });
  // Replaces any earlier callback; because it captures this, the destructor resets it.
  ports_.OnDevicesChanged = [this] { Fill(); };
  Fill();
  resize(860, 360);
}

TDeviceDialog::~TDeviceDialog() {
  ports_.OnDevicesChanged = nullptr;
}

void TDeviceDialog::Fill() {
  // The selection follows the device, not the row, across a refill.
  QString selected;
  if (!table_->selectedItems().isEmpty()) {
    // The selection is remembered by the device path in the first column.
    selected = table_->item(table_->selectedItems().front()->row(), ColumnDevice)->text();
  }
  const auto& devices = ports_.Devices();
  table_->clearContents();
  table_->setRowCount(static_cast<int>(devices.size()));
  for (int row = 0; row < static_cast<int>(devices.size()); ++row) {
    const TSerialDeviceInfo& device = devices[static_cast<size_t>(row)];
    auto* name = new QTableWidgetItem(QString::fromStdString(device.path));
    if (device.kernelPath != device.path)
      name->setToolTip(QString::fromStdString(device.kernelPath));
    table_->setItem(row, ColumnDevice, name);
    table_->setItem(row, ColumnVendor,
                    new QTableWidgetItem(Describe(device.vendor, device.vendorId)));
    table_->setItem(row, ColumnProduct,
                    new QTableWidgetItem(Describe(device.product, device.productId)));
    table_->setItem(row, ColumnSerial,
                    new QTableWidgetItem(QString::fromStdString(device.serialNumber)));
    table_->setItem(row, ColumnDriver, new QTableWidgetItem(QString::fromStdString(device.driver)));
    table_->setItem(row, ColumnPorts, new QTableWidgetItem(PortNames(ports_.PortsOf(device))));
    // The row whose path matches the remembered one is selected again.
    if (name->text() == selected) table_->selectRow(row);
  }
  table_->resizeColumnsToContents();
  // When no row is selected after the refill, the buttons are switched off here as well.
  if (table_->selectedItems().isEmpty()) {
    for (QPushButton* button : assign_) button->setEnabled(false);
  }
  ShowPorts();
}

void TDeviceDialog::ShowPorts() {
  for (uint32_t port = 1; port <= IPortAssignments::PortCount; ++port) {
    portLabels_[port - 1]->setText(
        QString("COM%1: %2").arg(port).arg(QString::fromStdString(ports_.Assigned(port))));
  }
}

void TDeviceDialog::AssignSelected(uint32_t port) {
  if (table_->selectedItems().isEmpty()) return;
  const int row = table_->selectedItems().front()->row();
  const auto& devices = ports_.Devices();
  // The row is checked against the current device list. An error from Assign goes to onError_, and
  // the table is refilled either way so it shows the resulting assignments.
  if (row < 0 || row >= static_cast<int>(devices.size())) return;
  try {
    ports_.Assign(port, devices[static_cast<size_t>(row)]);
  } catch (const std::exception& error) {
    if (onError_) onError_(error);
  }
  Fill();
}
