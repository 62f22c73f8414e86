#pragma once

#include <QMainWindow>
#include <QTimer>
#include <array>
#include <memory>
#include <vector>

#include "protocol/Packets.h"
#include "tools/zem-handheld-gui/HandheldLink.h"
#include "tools/zem-handheld-gui/ScreenView.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace handheld {

// The handheld as a window: its screen, its pen and keyboard, the settings it shares with the PC,
// its window arrows, and a log of every packet both ways.
class HandheldWindow : public QMainWindow {
  Q_OBJECT

 public:
  // One of the seven shared settings: its toggle and its words in the log.
  struct SettingToggle {
    TMirroredSetting setting;
    const char* label;
    const char* command;  // zem-handheld's command word
    const char* onWord;
    const char* offWord;
    QCheckBox* box = nullptr;
  };

  HandheldWindow(std::unique_ptr<HandheldLink> link, int zoom);

  // Asks for the screen every so many seconds (0: only on "Refresh screen").
  void SetAutoRefresh(int seconds);

  ScreenView* Screen() const { return screen_; }
  QCheckBox* Toggle(uint8_t code) const;
  QPushButton* RefreshButton() const { return refresh_; }
  QString StatusText() const;
  QString LogText() const;
  HandheldLink& Link() { return *link_; }

 private:
  QWidget* BuildSettingsPanel();
  QWidget* BuildWindowArrows();
  void SendPackets(const std::vector<OutgoingPacket>& packets);
  void SendCommand(uint8_t code, uint8_t argument, const std::string& text);
  void ToggleClicked(const SettingToggle& toggle);
  void FollowState(int code, int argument);
  void RefreshScreen();
  void ShowLineState();
  void Log(const QString& line);

  std::unique_ptr<HandheldLink> link_;
  ScreenView* screen_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QCheckBox* autoRefresh_ = nullptr;
  QSpinBox* autoSeconds_ = nullptr;
  QLabel* status_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QTimer autoTimer_;
  std::array<SettingToggle, 7> toggles_;
  bool screenUnderWay_ = false;
  QString failReason_;
};

}  // namespace handheld
