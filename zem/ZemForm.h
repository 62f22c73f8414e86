#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "classlib/Form.h"
#include "classlib/Menu.h"
#include "classlib/Registry.h"
#include "comthread/ComThread.h"
#include "platform/Application.h"
#include "platform/InputSynth.h"
#include "platform/ScreenReader.h"
#include "platform/SerialDevice.h"
#include "platform/SerialDevices.h"
#include "platform/SettingsStore.h"
#include "protocol/Dispatcher.h"
#include "zem/CaptureArea.h"
#include "zem/PortMap.h"

// The platform services the main window works with.
struct TZemPlatform {
  IApplication& Application;
  IWindowSurface& Surface;
  IInputSynth& Input;
  IScreenReader& Screen;
  ISettingsStore& Settings;
  ISerialPortFactory& Ports;
  // Releases every key and button the handheld left pressed; called first thing when the window
  // goes, before anything that could wait.
  std::function<void()> ReleasePresses = {};
  // Lines the About box adds: the version and which desktop paths are live.
  std::string Notice = {};
  // The serial devices of the machine: the device dialog lists them, and a port whose device was
  // unplugged waits for it here. Without them the dialog is not offered and an unplugged device
  // is not waited for.
  ISerialDevices* Devices = nullptr;
  // Shows the device dialog modally over the window.
  std::function<void(IPortAssignments&)> ShowDevices = {};
  // What a port without an entry in the port table stands for (the factory's own default).
  TPortDefault PortDefault = TtySPortDefault;
};

// The program's one window: a topmost frame whose hole is the capture area, its menu, the serial
// link `Comm` to the handheld, and the settings that survive restarts.
//
// Construction applies the design values and runs FormCreate (restoring the saved settings and
// opening the saved port); the window is shown by Show. Destruction releases what the handheld
// pressed, runs FormDestroy (saving the settings), closes the link and only then shows an error of
// the save, so that a message box never holds keys down.
//
// When the device behind the open port goes away (unplugged, hung up), the form releases what the
// handheld pressed, closes the port and waits for a device to appear under the same name; it then
// reopens the port as a port command does. Choosing a port, or closing it, ends the wait.
//
// Once the application is terminated, a write that waits for a slow peer gives up at once and a
// screen transfer sends no further block.
class TZemForm {
 public:
  explicit TZemForm(const TZemPlatform& platform);
  ~TZemForm();

  TZemForm(const TZemForm&) = delete;
  TZemForm& operator=(const TZemForm&) = delete;

  // Makes the window visible, as the application does once the form is created.
  void Show() { Form.SetVisible(true); }

  // Window events.
  void FormCreate();
  void FormDestroy();
  void FormResize();

  // Saves the settings if the shutdown has not saved them yet. For a process that ends without
  // its shutdown (a window system library that ends it when its connection breaks). Raises
  // Exception when the settings refuse.
  void SaveSettingsIfUnsaved();

  // The link's handler: one block from the handheld.
  void CommPacketReceived(TComport* Sender, AnsiString& buffer);

  // Replies and the mapping shared by the handlers.
  void SendSettings();
  void SendScreenImage();
  TPoint MapToDesktop(int32_t x, int32_t y);

  // Menu commands.
  void Exit1Click();
  void COM11Click() { ChoosePort(1); }
  void COM21Click() { ChoosePort(2); }
  void COM31Click() { ChoosePort(3); }
  void COM41Click() { ChoosePort(4); }
  void Devices1Click();
  void mnuMDownClick();
  void HideZEMwindow1Click();
  void mnuFullClick();
  void mnuRelativeClick();
  void mnuLandscapeClick();
  void mnuPortraitClick();
  void Resettooriginal1Click();
  void SendScreen1Click() { SendScreenImage(); }
  void mnuEnableClick();
  void mnuMapFnClick();
  void GetfromPsion1Click();
  void SendtoPsion1Click() { SendSettings(); }
  void mnuTrueGreysClick();
  void HelponZEM1Click();
  void AboutZEM1Click();

  // Shows the state of the link in the window's band.
  void UpdateLinkStatus();

  TForm Form;
  TMenuItem MainMenu1{"MainMenu1", ""};
  std::unique_ptr<TComThread> Comm;

  // The menu items, owned by MainMenu1's tree.
  TMenuItem* File1 = nullptr;
  TMenuItem* Exit1 = nullptr;
  TMenuItem* Connection1 = nullptr;
  TMenuItem* COM11 = nullptr;
  TMenuItem* COM21 = nullptr;
  TMenuItem* COM31 = nullptr;
  TMenuItem* COM41 = nullptr;
  TMenuItem* N4 = nullptr;
  TMenuItem* Devices1 = nullptr;
  TMenuItem* View1 = nullptr;
  TMenuItem* mnuMDown = nullptr;
  TMenuItem* HideZEMwindow1 = nullptr;
  TMenuItem* mnuFull = nullptr;
  TMenuItem* mnuRelative = nullptr;
  TMenuItem* N1 = nullptr;
  TMenuItem* SwitchXY1 = nullptr;
  TMenuItem* mnuLandscape = nullptr;
  TMenuItem* mnuPortrait = nullptr;
  TMenuItem* Size1 = nullptr;
  TMenuItem* Resettooriginal1 = nullptr;
  TMenuItem* Remote1 = nullptr;
  TMenuItem* SendScreen1 = nullptr;
  TMenuItem* N2 = nullptr;
  TMenuItem* Keyboard1 = nullptr;
  TMenuItem* mnuEnable = nullptr;
  TMenuItem* mnuMapFn = nullptr;
  TMenuItem* Settings1 = nullptr;
  TMenuItem* GetfromPsion1 = nullptr;
  TMenuItem* SendtoPsion1 = nullptr;
  TMenuItem* mnuTrueGreys = nullptr;  // ours: the screen's greys from luminance
  TMenuItem* Help1 = nullptr;
  TMenuItem* HelponZEM1 = nullptr;
  TMenuItem* N3 = nullptr;
  TMenuItem* AboutZEM1 = nullptr;

 private:
  void BuildMenu();
  void ApplyDesignValues();
  void LoadSettings();
  void ChoosePort(uint32_t port);
  void ToggleSetting(TMenuItem& item, TMirroredSetting setting);
  void WritePacketIfOpen(uint8_t code, uint8_t argument);
  void WriteSettingIfOpen(TMirroredSetting setting, bool on);
  // The mapping's inputs now. Only full-screen mode maps onto the screen, so only then is the
  // window system asked for it.
  TMappingInputs MappingInputs();
  TMenuItem* PortItem(uint32_t port);
  // The link's reader has ended; a device that went away is waited for.
  void ReaderStopped();
  void ReleasePresses();
  void WaitForDevice();
  void DeviceReturned();
  void StopWaiting();
  // Closes the link and opens the chosen port again, as a port command does.
  void ReopenPort();

  TZemPlatform platform_;
  std::unique_ptr<TRegistry> Registry;
  std::unique_ptr<TDispatchTarget> dispatchTarget_;
  bool waitingForDevice_ = false;
  std::unique_ptr<ISerialDevices::IWatch> deviceWatch_;
};
