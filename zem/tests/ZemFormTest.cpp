#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "testsupport/FakeScreenReader.h"
#include "testsupport/FakeSerialDevice.h"
#include "testsupport/FakeSerialDevices.h"
#include "testsupport/HeadlessApplication.h"
#include "testsupport/MainThreadPump.h"
#include "testsupport/MemorySettingsStore.h"
#include "testsupport/NullWindowSurface.h"
#include "testsupport/RecordingInput.h"
#include "zem/ZemForm.h"

namespace {

using ::testing::ElementsAre;

// Fake ports: every port opens on the one fake device, except those listed as missing.
class TTestPorts : public ISerialPortFactory {
 public:
  TFakePortFactory fake;
  std::set<uint32_t> missing;
  TOpenFailure whyMissing;  // what TryOpen says of a missing port
  std::vector<uint32_t> opened;

  std::unique_ptr<ISerialDevice> Open(uint32_t port) override {
    if (missing.count(port)) return nullptr;
    opened.push_back(port);
    return fake.Open(port);
  }
  std::unique_ptr<ISerialDevice> TryOpen(uint32_t port, TOpenFailure& failure) override {
    auto device = Open(port);
    failure = device ? TOpenFailure{} : whyMissing;
    return device;
  }
  std::string DeviceName(uint32_t port) override { return fake.DeviceName(port); }
  std::string Written() { return fake.port->Get(&TFakePort::written); }
};

// A headless application whose long-operation processing and error display a test can watch.
class TTestApplication : public THeadlessApplication {
 public:
  std::function<void()> onWindowEvents;
  std::function<void()> onShowException;
  int windowEvents = 0;

  void ProcessWindowEvents() override {
    ++windowEvents;
    if (onWindowEvents) onWindowEvents();
  }
  void ShowException(const std::exception& error) override {
    if (onShowException) onShowException();
    THeadlessApplication::ShowException(error);
  }
};

class ZemFormTest : public ::testing::Test {
 protected:
  void Start() {
    form = std::make_unique<TZemForm>(TZemPlatform{app, surface, input, screen, settings, ports,
                                                   releasePresses, "ZEM 1.0 - Input: fake",
                                                   &devices, showDevices});
    form->Show();
  }
  void Stop() { form.reset(); }
  void Restart() {
    Stop();
    Start();
  }

  // Waits until the fake port has received n bytes, running the main thread's jobs meanwhile.
  bool WaitForWritten(std::size_t n) {
    auto& queue = static_cast<TMessageQueue&>(app.MainThread());
    return PumpUntil(queue, [&] { return ports.Written().size() >= n; });
  }

  static std::string Bytes(std::initializer_list<uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
  }

  int64_t StoredInteger(const std::string& name) { return std::get<int64_t>(*settings.Get(name)); }

  TTestApplication app;
  std::function<void()> releasePresses;
  TNullWindowSurface surface;
  TRecordingInput input;
  TFakeScreenReader screen;
  TMemorySettingsStore settings;
  TTestPorts ports;
  TFakeSerialDevices devices;
  std::function<void(IPortAssignments&)> showDevices = [](IPortAssignments&) {};
  std::unique_ptr<TZemForm> form;
};

// ---- Start-up and shutdown ----

TEST_F(ZemFormTest, FirstStart_noSettings_designStateAndElevenValuesThenTrueGreysSavedInOrder) {
  Start();
  EXPECT_EQ(form->Form.Left(), 202);
  EXPECT_EQ(form->Form.Top(), 177);
  EXPECT_EQ(form->Form.Width(), 648);
  EXPECT_EQ(form->Form.Height(), 287);
  EXPECT_EQ(form->Form.Caption(), "Zem");
  EXPECT_TRUE(form->Form.Visible());
  EXPECT_TRUE(form->mnuLandscape->Checked());
  for (TMenuItem* item :
       {form->mnuPortrait, form->mnuMDown, form->mnuFull, form->mnuRelative, form->mnuEnable,
        form->mnuMapFn, form->COM11, form->COM21, form->COM31, form->COM41}) {
    EXPECT_FALSE(item->Checked()) << item->Name();
  }
  EXPECT_FALSE(form->mnuMapFn->Enabled());
  EXPECT_TRUE(ports.opened.empty());
  EXPECT_EQ(form->Form.Shape(), (TWindowShape{{0, 0, 648, 287}, {4, 43, 644, 283}}));
  EXPECT_EQ(form->Comm->BufSize(), 76800u);
  EXPECT_EQ(form->Comm->Baud(), 115000u);
  EXPECT_EQ(form->Comm->Port(), 2u);
  EXPECT_EQ(form->Comm->PacketSize(), 3u);
  EXPECT_EQ(form->Comm->Timeout(), 0u);

  Stop();
  EXPECT_THAT(settings.writeOrder,
              ElementsAre("COM", "Orientation", "ClientWidth", "ClientHeight", "Mouse down",
                          "Full screen", "Relative movement", "Use keyboard", "Map Fn to Alt",
                          "Left", "Top", "True greys"));
  EXPECT_EQ(StoredInteger("True greys"), 0);
  EXPECT_EQ(StoredInteger("COM"), 0);
  EXPECT_EQ(std::get<std::string>(*settings.Get("Orientation")), "Landscape");
  EXPECT_EQ(StoredInteger("ClientWidth"), 640);
  EXPECT_EQ(StoredInteger("ClientHeight"), 240);
  EXPECT_EQ(StoredInteger("Left"), 202);
  EXPECT_EQ(StoredInteger("Top"), 177);
  for (const char* name :
       {"Mouse down", "Full screen", "Relative movement", "Use keyboard", "Map Fn to Alt"}) {
    EXPECT_EQ(StoredInteger(name), 0) << name;
  }
}

// A settings file may hold any 32-bit size and place (edited by hand, or nudged there by the
// handheld). The window takes them as they are: its outer size wraps like the machine's add, its
// shape follows, and the values are saved back unchanged. (This program is built with the signed
// overflow check, so an overflowing outer size ends it.)
TEST_F(ZemFormTest, ExtremeSizesFromTheSettingsFile_outerSizeSaturatesAndValuesSurvive) {
  constexpr int32_t Max = std::numeric_limits<int32_t>::max();
  constexpr int32_t Min = std::numeric_limits<int32_t>::min();
  const std::pair<int32_t, int32_t> cases[] = {
      {Max, Max}, {Min, Min}, {Max - 7, Min + 3}, {-8, -47}};
  for (const auto& [width, height] : cases) {
    settings.Set("COM", int64_t{0});
    settings.Set("Orientation", std::string("Landscape"));
    settings.Set("ClientWidth", int64_t{width});
    settings.Set("ClientHeight", int64_t{height});
    settings.Set("Left", int64_t{Max});
    settings.Set("Top", int64_t{Min});
    Start();
    EXPECT_EQ(form->Form.ClientWidth(), width);
    EXPECT_EQ(form->Form.ClientHeight(), height);
    auto saturated = [](int64_t value) {
      return static_cast<int32_t>(std::clamp<int64_t>(value, Min, Max));
    };
    const int32_t outerWidth = saturated(int64_t{width} + 2 * TForm::FrameSide);
    const int32_t outerHeight = saturated(int64_t{height} + TForm::FrameTop + TForm::FrameSide);
    EXPECT_EQ(form->Form.Width(), outerWidth);
    EXPECT_EQ(form->Form.Height(), outerHeight);
    EXPECT_EQ(form->Form.Shape(), FormShape(outerWidth, outerHeight));
    Stop();
    EXPECT_EQ(StoredInteger("ClientWidth"), width);
    EXPECT_EQ(StoredInteger("ClientHeight"), height);
    EXPECT_EQ(StoredInteger("Left"), Max);
    EXPECT_EQ(StoredInteger("Top"), Min);
  }
}

TEST_F(ZemFormTest, RoundTrip_changedSettingsComeBackAtNextStart) {
  Start();
  form->COM31Click();
  form->mnuPortraitClick();
  form->mnuFullClick();
  form->mnuRelativeClick();
  form->mnuEnableClick();
  form->mnuMapFnClick();
  form->mnuMDownClick();
  form->Form.UserMoved(-30, 40);
  Restart();

  EXPECT_TRUE(form->COM31->Checked());
  EXPECT_EQ(ports.opened.back(), 3u);
  EXPECT_NE(form->Comm->Reader(), nullptr);
  EXPECT_TRUE(form->mnuPortrait->Checked());
  EXPECT_FALSE(form->mnuLandscape->Checked());
  EXPECT_EQ(form->Form.ClientWidth(), 240);
  EXPECT_EQ(form->Form.ClientHeight(), 640);
  EXPECT_EQ(form->Form.Left(), -30);
  EXPECT_EQ(form->Form.Top(), 40);
  for (TMenuItem* item :
       {form->mnuFull, form->mnuRelative, form->mnuEnable, form->mnuMapFn, form->mnuMDown}) {
    EXPECT_TRUE(item->Checked()) << item->Name();
  }
  // Restored as checked, but selectable only once the keyboard setting next changes.
  EXPECT_FALSE(form->mnuMapFn->Enabled());
}

struct LoadCase {
  const char* name;
  std::vector<std::pair<std::string, TSettingsValue>> stored;
  int checkedPort;  // 0: none
  bool portrait;
  int32_t clientWidth;
  bool fullScreen;
};

class ZemFormLoadTest : public ZemFormTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ZemFormLoadTest, LoadStopsAtTheFirstBadValueAndKeepsWhatCameBefore) {
  const LoadCase& c = GetParam();
  for (const auto& [name, value] : c.stored) settings.Set(name, value);
  Start();
  for (uint32_t port = 1; port <= 4; ++port) {
    TMenuItem* items[] = {form->COM11, form->COM21, form->COM31, form->COM41};
    EXPECT_EQ(items[port - 1]->Checked(), static_cast<int>(port) == c.checkedPort) << port;
  }
  EXPECT_EQ(form->mnuPortrait->Checked(), c.portrait);
  EXPECT_EQ(form->mnuLandscape->Checked(), !c.portrait);
  EXPECT_EQ(form->Form.ClientWidth(), c.clientWidth);
  EXPECT_EQ(form->mnuFull->Checked(), c.fullScreen);
  EXPECT_TRUE(app.ShownErrors().empty());
}

const std::vector<std::pair<std::string, TSettingsValue>> Complete(int64_t com,
                                                                   std::string orientation) {
  return {{"COM", com},
          {"Orientation", std::move(orientation)},
          {"ClientWidth", int64_t{500}},
          {"ClientHeight", int64_t{200}},
          {"Left", int64_t{10}},
          {"Top", int64_t{20}},
          {"Full screen", int64_t{1}},
          {"Map Fn to Alt", int64_t{0}},
          {"Mouse down", int64_t{0}},
          {"Relative movement", int64_t{0}},
          {"Use keyboard", int64_t{0}}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZemFormLoadTest,
    ::testing::Values(
        LoadCase{"complete", Complete(2, "Portrait"), 2, true, 500, true},
        LoadCase{"com0", Complete(0, "Portrait"), 0, true, 500, true},
        LoadCase{"com5", Complete(5, "Portrait"), 0, true, 500, true},
        LoadCase{"com255", Complete(255, "Portrait"), 0, true, 500, true},
        LoadCase{"comMinus1", Complete(-1, "Portrait"), 0, true, 500, true},
        LoadCase{"lowerCasePortrait", Complete(1, "portrait"), 1, false, 500, true},
        LoadCase{"unknownOrientation", Complete(1, "Unknown"), 1, false, 500, true},
        LoadCase{"orientationAsNumber",
                 {{"COM", int64_t{4}}, {"Orientation", int64_t{1}}, {"ClientWidth", int64_t{500}}},
                 4,
                 false,
                 640,
                 false},
        LoadCase{"comAsString",
                 {{"COM", std::string("3")}, {"ClientWidth", int64_t{500}}},
                 0,
                 false,
                 640,
                 false},
        LoadCase{"onlyPortAndOrientation",
                 {{"COM", int64_t{1}}, {"Orientation", std::string("Portrait")}},
                 1,
                 true,
                 640,
                 false},
        LoadCase{"widthOutOfRange",
                 {{"COM", int64_t{1}}, {"ClientWidth", int64_t{1} << 40}},
                 1,
                 false,
                 640,
                 false},
        LoadCase{"fullScreenOfOtherType",
                 {{"COM", int64_t{1}},
                  {"ClientWidth", int64_t{500}},
                  {"ClientHeight", int64_t{9}},
                  {"Left", int64_t{1}},
                  {"Top", int64_t{1}},
                  {"Full screen", TOtherValue{"float"}}},
                 1,
                 false,
                 500,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZemFormTest, TrueGreys_offInAnOlderFileSavedAndRestoredAndNotReadAfterABadValue) {
  // An older file: the eleven values and no "True greys".
  for (const auto& [name, value] : Complete(0, "Portrait")) settings.Set(name, value);
  Start();
  EXPECT_FALSE(form->mnuTrueGreys->Checked());
  EXPECT_TRUE(form->mnuFull->Checked());  // the eleven still load
  form->mnuTrueGreysClick();
  EXPECT_TRUE(form->mnuTrueGreys->Checked());
  Restart();
  EXPECT_EQ(StoredInteger("True greys"), 1);
  EXPECT_TRUE(form->mnuTrueGreys->Checked());
  EXPECT_TRUE(form->mnuPortrait->Checked());

  // A bad value among the eleven ends the load before it, as for every later value.
  Stop();
  settings.Set("Top", std::string("high"));
  Start();
  EXPECT_FALSE(form->mnuTrueGreys->Checked());
  EXPECT_TRUE(app.ShownErrors().empty());
}

TEST_F(ZemFormTest, SavedPortThatDoesNotOpen_itemCheckedLinkClosedRestLoadedAndSavedAgain) {
  for (const auto& [name, value] : Complete(3, "Portrait")) settings.Set(name, value);
  ports.missing = {3};
  Start();
  EXPECT_TRUE(form->COM31->Checked());
  EXPECT_FALSE(form->Comm->PortOpen());
  EXPECT_EQ(form->Comm->ErrorText(), "Comport Unavailable.");
  EXPECT_TRUE(form->mnuPortrait->Checked());
  EXPECT_EQ(form->Form.Top(), 20);
  EXPECT_EQ(app.MessageBoxCount(), 0);
  Stop();
  EXPECT_EQ(StoredInteger("COM"), 3);
}

TEST_F(ZemFormTest, KeyboardRestoredOn_mapFnStaysDisabledUntilTheKeyboardSettingChanges) {
  for (auto [name, value] : Complete(0, "Landscape")) settings.Set(name, value);
  settings.Set("Use keyboard", int64_t{1});
  settings.Set("Map Fn to Alt", int64_t{1});
  Start();
  EXPECT_TRUE(form->mnuEnable->Checked());
  EXPECT_TRUE(form->mnuMapFn->Checked());
  EXPECT_FALSE(form->mnuMapFn->Enabled());
  form->mnuEnableClick();
  form->mnuEnableClick();
  EXPECT_TRUE(form->mnuMapFn->Enabled());
}

TEST_F(ZemFormTest, HiddenAtExit_geometrySavedAndNextStartShowsTheWindow) {
  Start();
  form->HideZEMwindow1Click();
  EXPECT_FALSE(form->Form.Visible());
  Restart();
  EXPECT_TRUE(form->Form.Visible());
  EXPECT_EQ(form->Form.Left(), 202);
}

TEST_F(ZemFormTest, SaveRefused_errorShownValuesAfterItNotWrittenShutdownGoesOn) {
  Start();
  settings.refuseFrom = "ClientHeight";
  Stop();
  EXPECT_THAT(settings.writeOrder, ElementsAre("COM", "Orientation", "ClientWidth"));
  ASSERT_EQ(app.ShownErrors().size(), 1u);
  EXPECT_THAT(app.ShownErrors()[0], ::testing::HasSubstr("Cannot save settings"));
}

TEST_F(ZemFormTest, SaveFailsAsAWhole_errorShownNothingStoredShutdownGoesOn) {
  Start();
  settings.failSave = true;
  Stop();
  ASSERT_EQ(app.ShownErrors().size(), 1u);
  EXPECT_THAT(app.ShownErrors()[0], ::testing::HasSubstr("Cannot save settings"));
  EXPECT_EQ(settings.Get("COM"), std::nullopt);
  EXPECT_EQ(settings.saves, 0);
}

TEST_F(ZemFormTest, Shutdown_releasesPressesFirstAndShowsASaveErrorOnlyOnceTheLinkIsClosed) {
  for (const auto& [name, value] : Complete(2, "Portrait")) settings.Set(name, value);
  std::vector<std::string> order;
  releasePresses = [&] {
    order.push_back("release after " + std::to_string(settings.writeOrder.size()) + " values");
  };
  app.onShowException = [&] {
    order.push_back("error shown, port closed " +
                    std::to_string(ports.fake.port->Get(&TFakePort::closes)) + " times");
  };
  Start();
  ASSERT_NE(form->Comm->Reader(), nullptr);
  EXPECT_TRUE(order.empty());
  settings.refuseFrom = "ClientHeight";
  Stop();
  EXPECT_THAT(order, ElementsAre("release after 0 values", "error shown, port closed 1 times"));
  EXPECT_THAT(settings.writeOrder, ElementsAre("COM", "Orientation", "ClientWidth"));
}

TEST_F(ZemFormTest, StartAndStopWithAnOpenPort_sendNothingToTheHandheld) {
  for (const auto& [name, value] : Complete(2, "Portrait")) settings.Set(name, value);
  Start();
  ASSERT_NE(form->Comm->Reader(), nullptr);
  Stop();
  EXPECT_EQ(ports.Written(), "");
}

// ---- Menu commands ----

class ZemFormMenuTest : public ZemFormTest {
 protected:
  void SetUp() override {
    Start();
    form->COM11Click();
    ASSERT_NE(form->Comm->Reader(), nullptr);
  }
};

struct ToggleCase {
  const char* item;
  uint8_t code;
  uint8_t onArgument;
  uint8_t offArgument;
};

TEST_F(ZemFormMenuTest, Toggles_flipTheCheckMarkAndSendTheNewState) {
  const ToggleCase cases[] = {{"mnuMDown", 3, 1, 0},
                              {"mnuFull", 6, 1, 0},
                              {"mnuRelative", 9, 0, 1},
                              {"mnuMapFn", 13, 1, 0},
                              {"mnuEnable", 14, 1, 0}};
  for (const ToggleCase& c : cases) {
    TMenuItem* item = nullptr;
    for (TMenuItem* candidate :
         {form->mnuMDown, form->mnuFull, form->mnuRelative, form->mnuMapFn, form->mnuEnable}) {
      if (candidate->Name() == c.item) item = candidate;
    }
    ASSERT_NE(item, nullptr);
    const std::size_t before = ports.Written().size();
    item->Click();
    EXPECT_TRUE(item->Checked()) << c.item;
    item->Click();
    EXPECT_FALSE(item->Checked()) << c.item;
    EXPECT_EQ(ports.Written().substr(before),
              Bytes({0xFF, c.code, c.onArgument, 0xFF, c.code, c.offArgument}))
        << c.item;
  }
}

TEST_F(ZemFormMenuTest, Enable_switchesMapFnSelectableAndKeepsItsCheckMark) {
  form->mnuEnableClick();
  EXPECT_TRUE(form->mnuMapFn->Enabled());
  form->mnuMapFnClick();
  form->mnuEnableClick();
  EXPECT_FALSE(form->mnuMapFn->Enabled());
  EXPECT_TRUE(form->mnuMapFn->Checked());
}

TEST_F(ZemFormMenuTest, Orientation_swapsTheClientOnceAndTellsTheHandheld) {
  form->mnuLandscapeClick();  // already landscape: nothing at all
  EXPECT_EQ(ports.Written(), "");
  EXPECT_EQ(form->Form.ClientWidth(), 640);

  form->mnuPortraitClick();
  EXPECT_TRUE(form->mnuPortrait->Checked());
  EXPECT_FALSE(form->mnuLandscape->Checked());
  EXPECT_EQ(form->Form.ClientWidth(), 240);
  EXPECT_EQ(form->Form.ClientHeight(), 640);
  EXPECT_EQ(form->Form.Shape().outer, (TRect{0, 0, 248, 687}));
  EXPECT_EQ(ports.Written(), Bytes({0xFF, 1, 1}));

  form->mnuPortraitClick();
  form->mnuLandscapeClick();
  EXPECT_EQ(form->Form.ClientWidth(), 640);
  EXPECT_EQ(ports.Written(), Bytes({0xFF, 1, 1, 0xFF, 1, 0}));
}

TEST_F(ZemFormMenuTest, OrientationWithTheLinkClosed_changesTheWindowAndRecordsTheClosedLink) {
  form->COM11Click();  // closes the link
  form->mnuPortraitClick();
  EXPECT_TRUE(form->mnuPortrait->Checked());
  EXPECT_EQ(form->Form.ClientWidth(), 240);
  EXPECT_EQ(ports.Written(), "");
  EXPECT_EQ(form->Comm->ErrorText(), "Com not initialized.");
  EXPECT_FALSE(form->Comm->PortOpen());
}

TEST_F(ZemFormMenuTest, ResetToOriginal_followsTheOrientationAndSendsNothing) {
  form->Form.UserResized(300, 300);
  form->Resettooriginal1Click();
  EXPECT_EQ(form->Form.ClientWidth(), 640);
  EXPECT_EQ(form->Form.ClientHeight(), 240);
  form->mnuPortraitClick();
  form->Form.UserResized(300, 300);
  form->Resettooriginal1Click();
  EXPECT_EQ(form->Form.ClientWidth(), 240);
  EXPECT_EQ(form->Form.ClientHeight(), 640);
  EXPECT_EQ(ports.Written(), Bytes({0xFF, 1, 1}));
}

TEST_F(ZemFormMenuTest, PortItems_chooseCloseReopenAndSwitch) {
  // Choosing the checked item closes the link and keeps the port number.
  form->COM11Click();
  EXPECT_FALSE(form->COM11->Checked());
  EXPECT_EQ(form->Comm->Reader(), nullptr);
  EXPECT_EQ(form->Comm->Port(), 1u);
  form->mnuFullClick();
  EXPECT_TRUE(form->mnuFull->Checked());
  EXPECT_EQ(ports.Written(), "");

  form->COM11Click();
  EXPECT_TRUE(form->COM11->Checked());
  EXPECT_NE(form->Comm->Reader(), nullptr);

  form->COM31Click();
  EXPECT_THAT(ports.opened, ElementsAre(1u, 1u, 3u));
  EXPECT_FALSE(form->COM11->Checked());
  EXPECT_TRUE(form->COM31->Checked());
  EXPECT_EQ(form->Comm->Port(), 3u);
}

TEST_F(ZemFormMenuTest, PortThatDoesNotExist_checkedNoMessageAndTogglesSendNothing) {
  ports.missing = {4};
  form->COM41Click();
  EXPECT_TRUE(form->COM41->Checked());
  EXPECT_FALSE(form->COM11->Checked());
  EXPECT_FALSE(form->Comm->PortOpen());
  EXPECT_EQ(form->Comm->ErrorText(), "Comport Unavailable.");
  EXPECT_EQ(app.MessageBoxCount(), 0);
  form->mnuMDownClick();
  form->GetfromPsion1Click();
  form->SendtoPsion1Click();
  EXPECT_EQ(ports.Written(), "");
}

TEST_F(ZemFormMenuTest, Hide_hidesAndTellsTheHandheldOnlyWhenTheLinkIsOpen) {
  form->HideZEMwindow1Click();
  EXPECT_FALSE(form->Form.Visible());
  EXPECT_EQ(ports.Written(), Bytes({0xFF, 7, 1}));

  form->Form.SetVisible(true);
  form->COM11Click();
  form->HideZEMwindow1Click();
  EXPECT_FALSE(form->Form.Visible());
  EXPECT_EQ(ports.Written(), Bytes({0xFF, 7, 1}));
}

TEST_F(ZemFormMenuTest, GetAndSendSettings) {
  form->GetfromPsion1Click();
  EXPECT_EQ(ports.Written(), Bytes({0xFF, 0xA0, 0}));
  form->SendtoPsion1Click();
  EXPECT_EQ(ports.Written().substr(3), Bytes({0xFF, 1, 0, 0xFF, 3,  0, 0xFF, 6,  0, 0xFF, 7, 0,
                                              0xFF, 9, 1, 0xFF, 13, 0, 0xFF, 14, 0}));
}

TEST_F(ZemFormMenuTest, FailedWrite_raisesAndKeepsTheCheckMark) {
  ports.fake.port->writeError = 5;
  EXPECT_THROW(form->mnuFullClick(), Exception);
  EXPECT_TRUE(form->mnuFull->Checked());
}

TEST_F(ZemFormMenuTest, HelpAboutAndExit) {
  form->HelponZEM1Click();
  EXPECT_EQ(app.LastMessageText(), "See the help file on the Psion for futher information.");
  EXPECT_EQ(app.LastMessageCaption(), "Help on ZEM");
  EXPECT_EQ(app.LastMessageFlags(), MB_OK);
  form->AboutZEM1Click();
  EXPECT_EQ(app.LastMessageText().rfind("Version 1.00F\r\n\r\n", 0), 0u);
  // The notice lines close the box: which version and which desktop paths are live, and where the
  // settings are kept, which only the program's platform knows.
  EXPECT_THAT(app.LastMessageText(), testing::Not(testing::HasSubstr("Settings are kept")));
  EXPECT_THAT(app.LastMessageText(), testing::EndsWith("\r\n\r\nZEM 1.0 - Input: fake"));
  EXPECT_EQ(app.LastMessageCaption(), "About ZEM");
  EXPECT_FALSE(app.Terminated());
  form->Exit1Click();
  EXPECT_TRUE(app.Terminated());
}

TEST_F(ZemFormMenuTest, MenuTree_captionsInDisplayOrder) {
  std::vector<std::string> captions;
  std::function<void(const TMenuItem&)> walk = [&](const TMenuItem& item) {
    for (const auto& child : item.Items()) {
      captions.push_back(child->Caption());
      walk(*child);
    }
  };
  walk(form->MainMenu1);
  EXPECT_THAT(
      captions,
      ElementsAre("&File", "E&xit", "&Connection", "COM1", "COM2", "COM3", "COM4", "-", "Devices…",
                  "&Settings", "&Always Mouse Down", "&Hide ZEM Window", "Use &Full Screen",
                  "Use Relative &Movement", "-", "Orientation", "&Landscape", "&Portrait", "Size",
                  "Reset to Original", "&Remote", "Send Screen", "-", "Keyboard", "Enable",
                  "Map Fn to Alt", "Settings", "Get from Psion", "Send to Psion", "True Greys",
                  "&Help", "Help on ZEM", "-", "&About..."));
}

// ---- Blocks from the handheld, through the link ----

TEST_F(ZemFormMenuTest, BlocksFromTheLink_changeSettingsAndAreAnswered) {
  ports.fake.port->Feed(Bytes({0xFF, 1, 1}));
  auto& queue = static_cast<TMessageQueue&>(app.MainThread());
  ASSERT_TRUE(PumpUntil(queue, [&] { return form->mnuPortrait->Checked(); }));
  EXPECT_EQ(form->Form.ClientWidth(), 240);

  ports.fake.port->Feed(Bytes({0xFF, 0xA0, 0}));
  ASSERT_TRUE(WaitForWritten(21));
  EXPECT_EQ(ports.Written().substr(0, 3), Bytes({0xFF, 1, 1}));
}

TEST_F(ZemFormMenuTest, PenPackets_askForTheScreenOnlyInFullScreenMode) {
  auto& queue = static_cast<TMessageQueue&>(app.MainThread());
  ports.fake.port->Feed(Bytes({0x01, 0x2C, 0x78}));
  ASSERT_TRUE(PumpUntil(queue, [&] { return input.events.size() == 1; }));
  EXPECT_EQ(input.events[0], TInputEvent::Cursor(506, 340));
  EXPECT_EQ(screen.primaryScreenQueries, 0);

  form->mnuFullClick();
  ports.fake.port->Feed(Bytes({0x01, 0x2C, 0x78}));
  ASSERT_TRUE(PumpUntil(queue, [&] { return input.events.size() == 2; }));
  EXPECT_EQ(input.events[1], TInputEvent::Cursor(480, 384));  // on the 1024 x 768 screen
  EXPECT_EQ(screen.primaryScreenQueries, 1);
}

// Ending the program (a signal, Exit, closing the window: all reach Terminate, which the window
// system's processing runs) ends a transfer at once, whether its writes go through or wait for a
// handheld that has stopped reading. Returns the bytes sent, checking that none went after
// Terminate and that the transfer did not wait on.
class ZemFormTransferEndTest : public ZemFormMenuTest {
 protected:
  std::size_t SendScreenEndedByTerminate(int stallAfter, int terminateAfter) {
    std::shared_ptr<TFakePort> port = ports.fake.port;
    std::size_t writtenAtTerminate = 0;
    app.onWindowEvents = [&] {
      if (app.windowEvents == stallAfter) {
        std::lock_guard lock(port->mutex);
        port->stallWrites = true;
      }
      if (app.windowEvents == terminateAfter) {
        app.Terminate();
        writtenAtTerminate = ports.Written().size();
      }
    };
    EXPECT_NO_THROW(form->SendScreen1Click());
    app.onWindowEvents = {};
    EXPECT_TRUE(app.Terminated());
    EXPECT_LE(app.windowEvents, terminateAfter + 1) << "the transfer went on after Terminate";
    EXPECT_EQ(ports.Written().size(), writtenAtTerminate);
    return ports.Written().size();
  }
};

TEST_F(ZemFormTransferEndTest, TerminateEndsATransferThatGoesWell) {
  EXPECT_EQ(SendScreenEndedByTerminate(/*stallAfter=*/0, /*terminateAfter=*/50), 3u + 4 * 50);
}

TEST_F(ZemFormTransferEndTest, TerminateEndsAWriteThatWaitsForAHandheldThatStoppedReading) {
  EXPECT_EQ(SendScreenEndedByTerminate(/*stallAfter=*/100, /*terminateAfter=*/104), 3u + 4 * 100);
  EXPECT_EQ(ports.fake.port->Get(&TFakePort::writeWaits), 4);
}

TEST_F(ZemFormMenuTest, SendSettingsToAHandheldThatStoppedReading_givesUpOnTerminate) {
  {
    std::lock_guard lock(ports.fake.port->mutex);
    ports.fake.port->stallWrites = true;
  }
  app.onWindowEvents = [&] {
    if (app.windowEvents == 3) app.Terminate();
  };
  try {
    form->SendtoPsion1Click();
    ADD_FAILURE() << "no error";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Send Error: " + std::to_string(ECANCELED));
  }
  EXPECT_EQ(app.windowEvents, 3);
  EXPECT_EQ(ports.Written(), "");
}

TEST_F(ZemFormMenuTest, ScreenRequest_sendsTheWholeAnswer) {
  screen.colour = [](int32_t, int32_t) { return 0x00FF0000u; };  // pure blue: 15
  form->SendScreen1Click();
  const std::string written = ports.Written();
  ASSERT_EQ(written.size(), 76803u);
  EXPECT_EQ(written.substr(0, 4), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(ZemFormMenuTest, TrueGreys_theNextScreenCarriesLuminanceInTheSameBytes) {
  screen.colour = [](int32_t, int32_t) { return 0x00FF0000u; };  // pure blue: luminance 4
  form->mnuTrueGreysClick();
  EXPECT_TRUE(ports.Written().empty());  // nothing to tell the handheld
  form->SendScreen1Click();
  const std::string written = ports.Written();
  ASSERT_EQ(written.size(), 76803u);
  EXPECT_EQ(written.substr(0, 4), Bytes({0xFF, 0xFF, 0xFF, 0x44}));
  EXPECT_EQ(written.back(), '\x44');
}

}  // namespace

// ---- The device going away and coming back ----

class ZemFormUnplugTest : public ZemFormMenuTest {
 protected:
  void SetUp() override {
    releasePresses = [this] { ++releases; };
    ZemFormMenuTest::SetUp();
  }

  // The device behind COM1 goes away under the reader.
  void Unplug() {
    ports.fake.port->FailNextRead(EIO);
    auto& queue = static_cast<TMessageQueue&>(app.MainThread());
    ASSERT_TRUE(PumpUntil(queue, [&] { return form->Comm->Reader() == nullptr; }));
  }

  int releases = 0;
};

TEST_F(ZemFormUnplugTest, ReleasesPressesWaitsAndReopensOnceTheDeviceIsBackAndOpens) {
  Unplug();
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(surface.StatusText(), "COM1 (fake1): unplugged, waiting for the device");
  EXPECT_THAT(devices.Watched(), ElementsAre("fake1"));
  EXPECT_TRUE(form->COM11->Checked());

  // A device that shows up but does not open yet (udev still setting its permissions): the wait
  // goes on, and the next change tries again.
  ports.missing = {1};
  devices.Present("fake1");
  EXPECT_EQ(form->Comm->Reader(), nullptr);
  EXPECT_EQ(surface.StatusText(), "COM1 (fake1): unplugged, waiting for the device");
  EXPECT_THAT(devices.Watched(), ElementsAre("fake1"));

  ports.missing = {};
  devices.Present("fake1");
  EXPECT_NE(form->Comm->Reader(), nullptr);
  EXPECT_EQ(surface.StatusText(), "COM1 (fake1): open");
  EXPECT_TRUE(devices.Watched().empty());
  EXPECT_THAT(ports.opened, ElementsAre(1u, 1u));
  EXPECT_EQ(releases, 1);

  // The new link reads and answers.
  ports.fake.port->Feed(Bytes({0xFF, 0xA0, 0}));
  EXPECT_TRUE(WaitForWritten(21));
}

TEST_F(ZemFormUnplugTest, ChoosingAPortOrClosingItEndsTheWait) {
  struct Case {
    const char* what;
    std::function<void(TZemForm&)> click;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"close", [](TZemForm& f) { f.COM11Click(); }, "No port chosen"},
      {"another", [](TZemForm& f) { f.COM31Click(); }, "COM3 (fake3): open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!form->COM11->Checked()) form->COM11Click();
    ports.opened.clear();
    Unplug();
    c.click(*form);
    EXPECT_TRUE(devices.Watched().empty());
    EXPECT_EQ(surface.StatusText(), c.status);
    const auto opened = ports.opened;
    devices.Present("fake1");
    EXPECT_EQ(ports.opened, opened);
  }
}

TEST_F(ZemFormUnplugTest, AReadErrorOfADeviceThatIsStillThere_noWaitNoRelease) {
  ports.fake.port->FailNextRead(EINVAL);
  auto& queue = static_cast<TMessageQueue&>(app.MainThread());
  ASSERT_TRUE(PumpUntil(queue, [&] { return !form->Comm->ReaderError().empty(); }));
  EXPECT_EQ(releases, 0);
  EXPECT_TRUE(devices.Watched().empty());
  EXPECT_EQ(surface.StatusText(), "COM1 (fake1): open, reading stopped: Read Error: 22");
}

// ---- Why a port did not open ----

TEST_F(ZemFormMenuTest, PortThatDoesNotOpen_theBandSaysWhyAndWhatToDo) {
  using TReason = TOpenFailure::TReason;
  struct Case {
    TOpenFailure failure;
    std::string says;
  };
  const std::string closed = "COM4 (fake4): closed - Comport Unavailable.";
  const std::vector<Case> cases = {
      {{TReason::Missing, "", "", ""},
       " The device does not exist: plug it in, or pick another under Connection > Devices…."},
      {{TReason::PermissionDenied, "dialout", "", ""},
       " Permission denied: add your user to the 'dialout' group, then log in again."},
      {{TReason::PermissionDenied, "root", "", ""},
       " Permission denied: ask your administrator for access to the device."},
      {{TReason::Busy, "", "minicom, pid 4711", ""},
       " Busy: held by another program (minicom, pid 4711); end it, then choose the port again."},
      {{TReason::Busy, "", "", ""},
       " Busy: another program holds the device; end it, then choose the port again."},
      {{TReason::NotSerial, "", "", ""},
       " Not a serial device: pick one under Connection > Devices…."},
      {{TReason::Other, "", "", "Input/output error"}, " Cannot open it: Input/output error."},
      {{TReason::None, "", "", ""}, ""},
  };
  ports.missing = {4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    ports.whyMissing = c.failure;
    form->COM41Click();
    EXPECT_EQ(form->Comm->ErrorText(), "Comport Unavailable.");
    EXPECT_EQ(surface.StatusText(), closed + c.says);
    form->COM41Click();  // unchecks it for the next case
  }
}

// ---- The device dialog ----

TEST_F(ZemFormMenuTest, DeviceDialog_listsFollowsAndAssignsByStableNameAndTheChosenPortTakesIt) {
  const TSerialDeviceInfo ftdi{"/dev/serial/by-id/usb-FTDI_A1-if00-port0",
                               "/dev/ttyUSB0",
                               "FTDI",
                               "FT232R USB UART",
                               "0403",
                               "6001",
                               "A1",
                               "ftdi_sio"};
  const TSerialDeviceInfo acm{"/dev/ttyACM0", "/dev/ttyACM0", "2341", "0043",
                              "2341",         "0043",         "",     "cdc_acm"};
  devices.devices = {ftdi};
  settings.WriteValue({"Software", "ZEM", "Ports"}, "COM3", "/dev/ttyUSB0");
  int changes = 0;
  std::vector<TSerialDeviceInfo> seenAfterChange;
  showDevices = [&](IPortAssignments& table) {
    EXPECT_THAT(table.Devices(), ElementsAre(ftdi));
    // A port saved by the kernel's name is found on the device too.
    EXPECT_THAT(table.PortsOf(ftdi), ElementsAre(3u));
    table.OnDevicesChanged = [&] {
      ++changes;
      seenAfterChange = table.Devices();
    };
    devices.DevicesChanged();  // nothing changed: no notice
    devices.devices = {ftdi, acm};
    devices.DevicesChanged();
    table.Assign(1, ftdi);
    table.Assign(2, acm);
    EXPECT_THAT(table.PortsOf(ftdi), ElementsAre(1u, 3u));
    EXPECT_EQ(table.Assigned(2), "/dev/ttyACM0");
    EXPECT_THROW(table.Assign(5, acm), Exception);
  };
  Restart();  // the form takes the dialog at start; COM1 is chosen and open again
  ASSERT_TRUE(form->COM11->Checked());
  ports.opened.clear();
  form->Devices1Click();

  EXPECT_EQ(changes, 1);
  EXPECT_THAT(seenAfterChange, ElementsAre(ftdi, acm));
  auto saved = [&](const char* name) {
    return std::get<std::string>(*settings.ReadValue({"Software", "ZEM", "Ports"}, name));
  };
  EXPECT_EQ(saved("COM1"), ftdi.path);
  EXPECT_EQ(saved("COM2"), "/dev/ttyACM0");
  // The dialog's watch ends with it; COM1, the chosen port, now stands for another device and is
  // opened again.
  EXPECT_TRUE(devices.Watched().empty());
  EXPECT_THAT(ports.opened, ElementsAre(1u));
  EXPECT_NE(form->Comm->Reader(), nullptr);
}

TEST_F(ZemFormTest, DeviceDialog_withComPortDefaultsAPortWithoutAnEntryStandsForThePortOfItsName) {
  TSerialDeviceInfo com1;
  com1.path = "COM1";
  TSerialDeviceInfo com7;
  com7.path = "COM7";
  devices.devices = {com1, com7};
  showDevices = [&](IPortAssignments& table) {
    EXPECT_EQ(table.Assigned(2), "COM2");
    EXPECT_THAT(table.PortsOf(com1), ElementsAre(1u));
    table.Assign(1, com7);
  };
  form = std::make_unique<TZemForm>(TZemPlatform{app, surface, input, screen, settings, ports,
                                                 releasePresses, "", &devices, showDevices,
                                                 ComPortDefault});
  form->COM11Click();
  ports.opened.clear();
  form->Devices1Click();
  EXPECT_EQ(std::get<std::string>(*settings.ReadValue({"Software", "ZEM", "Ports"}, "COM1")),
            "COM7");
  // COM1 stood for COM1 before and for COM7 now: it is opened again.
  EXPECT_THAT(ports.opened, ElementsAre(1u));
}

TEST_F(ZemFormTest, WithoutADeviceListTheDialogIsNotOffered) {
  form = std::make_unique<TZemForm>(
      TZemPlatform{app, surface, input, screen, settings, ports, releasePresses, ""});
  EXPECT_FALSE(form->Devices1->Enabled());
  form->Devices1Click();  // does nothing
}
