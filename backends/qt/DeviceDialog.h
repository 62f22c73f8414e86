#pragma once

#include <QDialog>
#include <exception>
#include <functional>
#include <string>

#include "platform/SerialDevices.h"

class QLabel;
class QPushButton;
class QTableWidget;

// The device dialog on Qt 6: a table of the serial devices present (stable name, vendor, product,
// serial number, driver, the ports that stand for it), refilled while it is open as devices come
// and go, and one button per port that makes the port stand for the selected device. Which port
// stands for what, and the saving, are the table's owner's (IPortAssignments).
class TDeviceDialog : public QDialog {
 public:
  // onError receives an error of an assignment (the settings refusing it).
  TDeviceDialog(QWidget* parent, IPortAssignments& ports,
                std::function<void(const std::exception&)> onError);
  ~TDeviceDialog() override;

  QTableWidget& Table() { return *table_; }
  QPushButton& AssignButton(uint32_t port) { return *assign_[port - 1]; }
  QLabel& PortLabel(uint32_t port) { return *portLabels_[port - 1]; }

 private:
  void Fill();
  void ShowPorts();
  void AssignSelected(uint32_t port);

  IPortAssignments& ports_;
  std::function<void(const std::exception&)> onError_;
  QTableWidget* table_ = nullptr;
  QPushButton* assign_[IPortAssignments::PortCount] = {};
  QLabel* portLabels_[IPortAssignments::PortCount] = {};
};
