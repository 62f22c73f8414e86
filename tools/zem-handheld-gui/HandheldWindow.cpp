/*
 * Builds the handheld's window around a HandheldLink: the screen view with its progress bar and
 * refresh controls, the seven shared-setting toggles, the move and size arrows, a status line and
 * a packet log. User actions become OutgoingPacket lists that SendPackets writes through the link,
 * stopping at the first failure and showing the line's state. The link's signals arrive on this
 * thread and drive the log, the progress bar, the screen image, the toggles and the status line.
 * screenUnderWay_ is set by progress and cleared by a complete or short screen, and keeps the
 * auto-refresh timer from asking again meanwhile. Most controls take no focus, so key presses stay
 * with the screen view.
 */
#include "tools/zem-handheld-gui/HandheldWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "tools/zem-handheld/PacketEncoder.h"

namespace handheld {

// Each entry pairs a setting with its checkbox label, its command word and its on and off words
// for the log; the checkboxes themselves are made in BuildSettingsPanel.
HandheldWindow::HandheldWindow(std::unique_ptr<HandheldLink> link, int zoom)
    : link_(std::move(link)),
      toggles_{{{msPortrait, "Portrait", "orientation", "portrait", "landscape"},
                {msMouseDown, "Always mouse down", "mouse-down", "on", "off"},
                {msFullScreen, "Full screen", "full-screen", "on", "off"},
                {msHidden, "ZEM window hidden", "window", "hide", "show"},
                {msRelative, "Relative movement", "relative", "on", "off"},
                {msMapFn, "Map Fn to Alt", "map-fn", "on", "off"},
                {msKeyboard, "Keyboard", "keyboard", "on", "off"}}} {
  setWindowTitle("ZEM handheld");
  auto* central = new QWidget;
  auto* outer = new QVBoxLayout(central);

  status_ = new QLabel;
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->setWordWrap(true);
  outer->addWidget(status_);

  auto* middle = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  screen_ = new ScreenView;
  screen_->SetZoom(zoom);
  left->addWidget(screen_);
  progress_ = new QProgressBar;
  progress_->setRange(0, ScreenImageSize);
  progress_->setValue(0);
  progress_->setFormat("screen %p%");
  left->addWidget(progress_);

  auto* screenRow = new QHBoxLayout;
  refresh_ = new QPushButton("Refresh screen");
  autoRefresh_ = new QCheckBox("Refresh every");
  autoSeconds_ = new QSpinBox;
  autoSeconds_->setRange(1, 600);
  autoSeconds_->setValue(10);
  autoSeconds_->setSuffix(" s");
  auto* zoomBox = new QComboBox;
  zoomBox->addItems({"Zoom 1x", "Zoom 2x"});
  // The combo's index is the zoom less one, so it starts on the zoom ScreenView settled on after
  // clamping to 1 or 2.
  zoomBox->setCurrentIndex(screen_->Zoom() - 1);
  for (QWidget* w : std::initializer_list<QWidget*>{refresh_, autoRefresh_, zoomBox}) {
    w->setFocusPolicy(Qt::NoFocus);  // keys stay with the screen
  }
  screenRow->addWidget(refresh_);
  screenRow->addWidget(autoRefresh_);
  screenRow->addWidget(autoSeconds_);
  screenRow->addStretch();
  screenRow->addWidget(zoomBox);
  left->addLayout(screenRow);
  left->addStretch();
  middle->addLayout(left);

  auto* right = new QVBoxLayout;
  right->addWidget(BuildSettingsPanel());
  right->addWidget(BuildWindowArrows());
  right->addStretch();
  middle->addLayout(right);
  outer->addLayout(middle);

  log_ = new QPlainTextEdit;
  log_->setReadOnly(true);
  // Past 5000 lines the oldest are dropped from the log.
  log_->setMaximumBlockCount(5000);
  log_->setFocusPolicy(Qt::ClickFocus);
  log_->setMinimumHeight(140);
  outer->addWidget(log_, 1);
  setCentralWidget(central);

  connect(refresh_, &QPushButton::clicked, this, [this] { RefreshScreen(); });
  connect(zoomBox, &QComboBox::currentIndexChanged, this, [this](int index) {
    screen_->SetZoom(index + 1);
    // ScreenView takes a fixed size for each zoom, so the window is resized to fit it.
    adjustSize();
  });
  connect(autoRefresh_, &QCheckBox::toggled, this, [this](bool on) {
    // The interval is read from the spin box when the box is ticked: 10 seconds gives 10000 ms.
    if (on)
      autoTimer_.start(autoSeconds_->value() * 1000);
    else
      autoTimer_.stop();
  });
  connect(autoSeconds_, &QSpinBox::valueChanged, this, [this](int seconds) {
    // A new interval restarts the timer only while it runs, so changing the seconds never turns
    // auto-refresh on by itself.
    if (autoTimer_.isActive()) autoTimer_.start(seconds * 1000);
  });
  // An answer still under way is not asked for again.
  connect(&autoTimer_, &QTimer::timeout, this, [this] {
    if (!screenUnderWay_) RefreshScreen();
  });
  connect(screen_, &ScreenView::send, this,
          [this](const std::vector<OutgoingPacket>& packets) { SendPackets(packets); });

  HandheldLink* l = link_.get();
  connect(l, &HandheldLink::packetSent, this, [this](const QString& t) { Log("send " + t); });
  connect(l, &HandheldLink::packetReceived, this, [this](const QString& t) { Log("recv " + t); });
  connect(l, &HandheldLink::stateCommand, this, [this](int c, int a) { FollowState(c, a); });
  connect(l, &HandheldLink::settingsReport, this,
          [this](bool portrait, bool mouseDown, bool fullScreen, bool hidden, bool relative,
                 bool mapFn, bool keyboard) {
            Log(QString("recv settings: portrait %1, mouse down %2, full screen %3, hidden %4, "
                        "relative %5, map Fn %6, keyboard %7")
                    .arg(portrait)
                    .arg(mouseDown)
                    .arg(fullScreen)
                    .arg(hidden)
                    .arg(relative)
                    .arg(mapFn)
                    .arg(keyboard));
          });
  connect(l, &HandheldLink::screenProgress, this, [this](int received) {
    // Any progress report marks an answer as under way until it completes or falls short.
    screenUnderWay_ = true;
    progress_->setValue(received);
  });
  connect(l, &HandheldLink::screenComplete, this, [this](const QByteArray& image) {
    screenUnderWay_ = false;
    progress_->setValue(ScreenImageSize);
    screen_->ShowImage(image);
    Log("recv screen complete, 76800 bytes");
  });
  connect(l, &HandheldLink::screenShort, this, [this](int received) {
    screenUnderWay_ = false;
    // A short screen empties the bar but leaves the last full image on the screen.
    progress_->setValue(0);
    Log(QString("recv screen short, %1 of 76800 bytes").arg(received));
  });
  connect(l, &HandheldLink::lineFailed, this, [this](const QString& reason) {
    Log("line failed: " + reason);
    // Kept for ShowLineState, which words the lost line with this reason.
    failReason_ = reason;
    ShowLineState();
  });
  // Shown once at start, so an open error or the path to give ZEM is visible before anything is
  // sent.
  ShowLineState();
  screen_->setFocus();
}

QWidget* HandheldWindow::BuildSettingsPanel() {
  auto* box = new QGroupBox("Settings shared with the PC");
  auto* layout = new QVBoxLayout(box);
  // Each lambda captures a reference into toggles_, which lives as long as the window.
  for (SettingToggle& toggle : toggles_) {
    toggle.box = new QCheckBox(toggle.label);
    toggle.box->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(toggle.box);
    // clicked, not toggled: following the PC's state must not send it back.
    connect(toggle.box, &QCheckBox::clicked, this, [this, &toggle] { ToggleClicked(toggle); });
  }
  auto* get = new QPushButton("Get settings");
  get->setFocusPolicy(Qt::NoFocus);
  connect(get, &QPushButton::clicked, this,
          [this] { SendCommand(cmdGetSettings, 0, "get-settings"); });
  layout->addWidget(get);
  return box;
}

QWidget* HandheldWindow::BuildWindowArrows() {
  auto* box = new QGroupBox("ZEM window");
  auto* grid = new QGridLayout(box);
  struct Arrow {
    const char* label;
    uint8_t direction;
    const char* word;
    int row, column;
  };
  const Arrow arrows[] = {{"\u2190", dirLeft, "left", 1, 0},
                          {"\u2192", dirRight, "right", 1, 2},
                          {"\u2191", dirUp, "up", 0, 1},
                          {"\u2193", dirDown, "down", 2, 1}};
  // Both groups share one grid: moves in columns 0 to 2, sizes in columns 4 to 6, each with its
  // label in the middle cell, and column 3 left empty between them.
  for (int group = 0; group < 2; ++group) {
    const uint8_t code = group == 0 ? cmdMoveWindow : cmdSizeWindow;
    const char* command = group == 0 ? "move-window " : "size-window ";
    grid->addWidget(new QLabel(group == 0 ? "Move" : "Size"), 1, group * 4 + 1, Qt::AlignCenter);
    for (const Arrow& a : arrows) {
      auto* button = new QPushButton(QString::fromUtf8(a.label));
      button->setFocusPolicy(Qt::NoFocus);
      button->setFixedWidth(32);
      // Auto-repeat makes a held arrow send its command again and again.
      button->setAutoRepeat(true);
      grid->addWidget(button, a.row, group * 4 + a.column);
      const std::string text = std::string(command) + a.word;
      const uint8_t direction = a.direction;
      connect(button, &QPushButton::clicked, this,
              [this, code, direction, text] { SendCommand(code, direction, text); });
    }
  }
  return box;
}

void HandheldWindow::SetAutoRefresh(int seconds) {
  // The seconds are set before ticking, so the timer starts with the new interval; 0 or less
  // unticks the box, which stops a running timer.
  if (seconds > 0) autoSeconds_->setValue(seconds);
  autoRefresh_->setChecked(seconds > 0);
}

// Returns nullptr when no toggle has that code.
QCheckBox* HandheldWindow::Toggle(uint8_t code) const {
  for (const SettingToggle& t : toggles_) {
    if (t.setting.code == code) return t.box;
  }
  return nullptr;
}

QString HandheldWindow::StatusText() const {
  return status_->text();
}

QString HandheldWindow::LogText() const {
  return log_->toPlainText();
}

void HandheldWindow::Log(const QString& line) {
  log_->appendPlainText(line);
}

void HandheldWindow::SendPackets(const std::vector<OutgoingPacket>& packets) {
  for (const OutgoingPacket& packet : packets) {
    // The first failed send ends the list; the packets after it are not sent.
    if (!link_->Send(packet.bytes, packet.text)) {
      ShowLineState();
      return;
    }
  }
}

void HandheldWindow::SendCommand(uint8_t code, uint8_t argument, const std::string& text) {
  SendPackets({{PacketEncoder::Command(code, argument), text}});
}

void HandheldWindow::ToggleClicked(const SettingToggle& toggle) {
  const bool on = toggle.box->isChecked();
  // Sends the box's new state, e.g. "relative on", then follows it locally as if the PC had
  // reported it, so the pen switches mode at once.
  SendCommand(toggle.setting.code, toggle.setting.Argument(on),
              std::string(toggle.command) + " " + (on ? toggle.onWord : toggle.offWord));
  FollowState(toggle.setting.code, toggle.setting.Argument(on));
}

// The PC's state commands, alone or in its settings report, set the toggles; the pen follows the
// two settings that change what it sends.
void HandheldWindow::FollowState(int code, int argument) {
  for (SettingToggle& t : toggles_) {
    if (t.setting.code != code) continue;
    // setChecked does not emit clicked, so following the PC here sends nothing back.
    const bool on = argument == t.setting.onArgument;
    t.box->setChecked(on);
    if (code == cmdRelative) screen_->Pen().SetRelative(on);
    if (code == cmdMouseDown) screen_->Pen().SetMouseDown(on);
  }
}

void HandheldWindow::RefreshScreen() {
  if (link_->RequestScreen()) return;
  ShowLineState();
}

void HandheldWindow::ShowLineState() {
  QString text;
  bool bad = true;
  // Checked in order: a failed open, then a lost line, then which kind of open line it is.
  if (!link_->OpenError().empty()) {
    text = "No line: " + QString::fromStdString(link_->OpenError());
  } else if (!link_->Open()) {
    text = "The line to " + QString::fromStdString(link_->Path()) + " has gone (" + failReason_ +
           "): the device was unplugged or closed, and nothing more can be sent. Start again to "
           "reconnect.";
  } else if (link_->IsPty()) {
    bad = false;
    text = "Pseudo-terminal " + QString::fromStdString(link_->Path()) +
           " open: give ZEM this path as its port (in its settings file, "
           "[Software.ZEM.Ports] COM1 = \"" +
           QString::fromStdString(link_->Path()) + "\").";
  } else {
    bad = false;
    text = "Serial device " + QString::fromStdString(link_->Path()) + " open at 115000 baud 8N1.";
  }
  status_->setText(text);
  status_->setStyleSheet(bad ? "color: #b00000; font-weight: bold;" : "");
  // Refresh is enabled only while the line is usable.
  refresh_->setEnabled(!bad);
}

}  // namespace handheld
