// The portal session against a fake desktop portal (tests/fake_portal.py) on a private D-Bus
// session bus: the consent dialog of a real portal cannot be answered in a test, the fake plays
// the user's answers, the revocation and the restore tokens.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <QDBusConnection>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "backends/wayland_portal/DBusSignal.h"
#include "backends/wayland_portal/PortalSession.h"
#include "platform/Exception.h"
#include "tests/e2e/support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;

class PortalSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A bus that starts no services: the real portal, when installed, must not stand in for the
    // fake one.
    config_ = std::filesystem::temp_directory_path() /
              ("zem-portal-bus-" + std::to_string(getpid()) + ".conf");
    std::ofstream(config_) << "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                              "<policy context=\"default\"><allow send_destination=\"*\"/>"
                              "<allow receive_sender=\"*\"/>"
                              "<allow own=\"*\"/></policy></busconfig>\n";
    bus_ = std::make_unique<e2e::TChildProcess>(
        e2e::TChildOptions{"/usr/bin/dbus-daemon",
                           {"--config-file=" + config_.string(), "--nofork", "--print-address=1"},
                           {},
                           false,
                           true,
                           {}});
    const std::optional<std::string> address = bus_->ReadLine(5s);
    ASSERT_TRUE(address) << "the private D-Bus bus did not start";
    address_ = *address;
  }

  void TearDown() override {
    if (portal_ && portal_->Running()) portal_->WriteInput("quit\n");
    portal_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("zem-portal-test"));
    bus_.reset();
    std::filesystem::remove(config_);
  }

  // Starts the fake portal with the user's answer and the RemoteDesktop version it offers.
  void StartPortal(const std::string& answer, int version) {
    portal_ = std::make_unique<e2e::TChildProcess>(e2e::TChildOptions{
        "/usr/bin/python3",
        {ZEM_FAKE_PORTAL, "--answer", answer, "--version", std::to_string(version)},
        {{"DBUS_SESSION_BUS_ADDRESS", address_}},
        true,
        true,
        {}});
    ASSERT_EQ(portal_->ReadLine(10s).value_or(""), "ready");
  }

  QDBusConnection Bus() {
    return QDBusConnection::connectToBus(QString::fromStdString(address_),
                                         QStringLiteral("zem-portal-test"));
  }

  // The portal's next line, or "" when none comes in time.
  std::string Next() { return portal_->ReadLine(5s).value_or(""); }

  std::unique_ptr<e2e::TChildProcess> bus_;
  std::unique_ptr<e2e::TChildProcess> portal_;
  std::string address_;
  std::filesystem::path config_;
};

TEST_F(PortalSessionTest, GrantedSessionSharesTheMonitorAndCarriesInputInOrder) {
  ASSERT_NO_FATAL_FAILURE(StartPortal("granted", 1));
  TPortalSession session({}, Bus());
  session.Start();
  EXPECT_TRUE(session.Live());
  EXPECT_EQ(session.Stream().node, 42u);
  EXPECT_EQ(session.Stream().area, (TRect{0, 0, 1280, 1024}));
  // Version 1 (xdg-desktop-portal 1.16) keeps no consent: none is asked for, and the user is told.
  EXPECT_EQ(Next(), "persist_mode 0");
  EXPECT_EQ(Next(), "restore_token -");
  EXPECT_NE(session.Description().find("consent asked at each start"), std::string::npos)
      << session.Description();
  EXPECT_NE(session.Description().find("version 1"), std::string::npos) << session.Description();

  session.PointerMotionAbsolute(300, 120);
  session.PointerMotionRelative(5, -2);
  session.PointerButton(BTN_LEFT, true);
  session.PointerButton(BTN_LEFT, false);
  session.KeyboardKeycode(KEY_A, true);
  session.KeyboardKeycode(KEY_A, false);
  EXPECT_TRUE(session.KeyboardKeysym(0x20ac, true));
  EXPECT_EQ(Next(), "motion-absolute 42 300.00 120.00");
  EXPECT_EQ(Next(), "motion 5.00 -2.00");
  EXPECT_EQ(Next(), "button " + std::to_string(BTN_LEFT) + " 1");
  EXPECT_EQ(Next(), "button " + std::to_string(BTN_LEFT) + " 0");
  EXPECT_EQ(Next(), "keycode " + std::to_string(KEY_A) + " 1");
  EXPECT_EQ(Next(), "keycode " + std::to_string(KEY_A) + " 0");
  EXPECT_EQ(Next(), "keysym 8364 1");
}

TEST_F(PortalSessionTest, DeclinedOrFailedConsentSaysWhyAndLeavesNoSession) {
  const struct {
    std::string answer;
    std::string said;
  } cases[] = {{"declined", "declined"}, {"failed", "refused"}};
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(StartPortal(c.answer, 2));
    std::string saved = "old";
    TPortalSession session(
        {[] { return std::string("old"); }, [&saved](const std::string& token) { saved = token; }},
        Bus());
    try {
      session.Start();
      ADD_FAILURE() << c.answer << ": the session started";
    } catch (const Exception& error) {
      EXPECT_NE(std::string(error.what()).find(c.said), std::string::npos) << error.what();
    }
    EXPECT_FALSE(session.Live()) << c.answer;
    EXPECT_EQ(saved, "old") << c.answer << ": a refused start must not lose the token";
    portal_->WriteInput("quit\n");
    portal_->Wait(5s);
  }
}

TEST_F(PortalSessionTest, RevokedSessionIsReportedOnceAndCarriesNoMoreInput) {
  ASSERT_NO_FATAL_FAILURE(StartPortal("granted", 1));
  TPortalSession session({}, Bus());
  int closed = 0;
  std::string reason;
  session.SetClosedHandler([&](const std::string& why) {
    ++closed;
    reason = why;
  });
  session.Start();
  portal_->WriteInput("close\n");
  ASSERT_TRUE(WaitForEvents([&] { return closed > 0; }, 5000)) << "the revocation went unnoticed";
  EXPECT_FALSE(session.Live());
  EXPECT_NE(reason.find("revoked"), std::string::npos) << reason;
  // Nothing more goes out: the next line the portal prints is the answer to the marker below.
  session.PointerButton(BTN_LEFT, true);
  session.KeyboardKeycode(KEY_A, true);
  EXPECT_FALSE(session.KeyboardKeysym(0x61, true));
  portal_->WriteInput("close\n");
  std::string line;
  do line = Next();
  while (line == "persist_mode 0" || line == "restore_token -");
  EXPECT_EQ(line, "closed");
  EXPECT_EQ(Next(), "closed");
  EXPECT_EQ(closed, 1);
}

TEST_F(PortalSessionTest, ConsentPersistsAndItsSingleUseTokenIsRenewedOnEveryStart) {
  ASSERT_NO_FATAL_FAILURE(StartPortal("granted", 2));
  std::string saved = "from-last-time";
  const TPortalSession::TTokenStore store{[&saved] { return saved; },
                                          [&saved](const std::string& token) { saved = token; }};
  {
    TPortalSession session(store, Bus());
    session.Start();
    EXPECT_EQ(Next(), "persist_mode 2");
    EXPECT_EQ(Next(), "restore_token from-last-time");
    EXPECT_EQ(saved, "token-1");
    EXPECT_NE(session.Description().find("consent remembered"), std::string::npos)
        << session.Description();
  }
  TPortalSession again(store, Bus());
  again.Start();
  EXPECT_EQ(Next(), "persist_mode 2");
  EXPECT_EQ(Next(), "restore_token token-1");
  EXPECT_EQ(saved, "token-2");
}

}  // namespace
