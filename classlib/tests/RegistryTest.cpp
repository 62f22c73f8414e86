/*
 * Checks TRegistry over an in-memory settings store whose fields the tests set and read directly.
 * Store puts values straight into the store, and OpenZem opens Software and then ZEM level by
 * level. The tests cover opening keys relative to the open key, the DWORD range of ReadInteger,
 * typed reads and writes, and the batching rules. Under those rules, writes reach store.values
 * only at a commit, a refused write commits what came before it, and a failed save leaves nothing
 * stored.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "classlib/Registry.h"
#include "platform/Exception.h"
#include "testsupport/MemorySettingsStore.h"

namespace {

// This is the path OpenZem reaches, and the one under which Store writes.
const TKeyPath kZemKey{"Software", "ZEM"};

class RegistryTest : public ::testing::Test {
 protected:
  // The first open starts from the root because no key is open, and the second is relative to
  // Software. An ASSERT inside a helper returns only from the helper, so the test goes on after a
  // failed open.
  void OpenZem() {
    ASSERT_TRUE(registry.OpenKey("Software", true));
    ASSERT_TRUE(registry.OpenKey("ZEM", true));
  }
  // This bypasses TRegistry, so it begins no update and only sets up what a later read will find.
  void Store(const std::string& name, TSettingsValue value) {
    store.values[{kZemKey, name}] = std::move(value);
  }

  TMemorySettingsStore store;
  TRegistry registry{store};
};

TEST_F(RegistryTest, OpenKeyIsRelativeToTheOpenKeyUntilClosed) {
  OpenZem();
  registry.WriteInteger("COM", 3);
  registry.CloseKey();
  // The value is in the store only because CloseKey committed the update that OpenZem began.
  EXPECT_EQ(store.values.at({kZemKey, "COM"}), TSettingsValue{int64_t{3}});

  // After CloseKey the next name opens from the root again, giving the same key.
  registry.CloseKey();
  EXPECT_FALSE(registry.HasOpenKey());
  OpenZem();
  EXPECT_EQ(registry.ReadInteger("COM"), 3);

  // A multi-level name and a leading backslash (from the root) reach the same key.
  registry.CloseKey();
  // The name is split at the backslash into two levels. With that key open, a name without the
  // leading backslash would look for Software\ZEM\Software\ZEM.
  ASSERT_TRUE(registry.OpenKey("Software\\ZEM", false));
  EXPECT_EQ(registry.ReadInteger("COM"), 3);
  ASSERT_TRUE(registry.OpenKey("\\Software\\ZEM", false));
  EXPECT_EQ(registry.ReadInteger("COM"), 3);
}

TEST_F(RegistryTest, FailedOpenKeepsTheOpenKey) {
  OpenZem();
  registry.WriteInteger("COM", 2);

  // With canCreate false, a missing key gives false.
  EXPECT_FALSE(registry.OpenKey("Missing", false));
  store.refuseAll = true;
  // With canCreate true, false can only come from the store throwing, which OpenKey catches.
  // Either way the open key stays Software\ZEM, as the read of COM shows.
  EXPECT_FALSE(registry.OpenKey("Refused", true));

  EXPECT_EQ(registry.ReadInteger("COM"), 2);
  EXPECT_EQ(store.keys.count(TKeyPath{"Software", "ZEM", "Missing"}), 0u);
}

TEST_F(RegistryTest, ReadIntegerAcceptsExactlyTheDwordRange) {
  OpenZem();
  struct Case {
    int64_t stored;
    int32_t expected;
  };
  // 2^31 is above INT32_MAX but inside the DWORD range, so its 32 bits read back as INT32_MIN.
  // Likewise 0xFFFFFFFF reads back as -1.
  const Case accepted[] = {
      {0, 0},
      {4, 4},
      {-1, -1},
      {-5000, -5000},
      {INT32_MIN, INT32_MIN},
      {INT32_MAX, INT32_MAX},
      {int64_t{1} << 31, INT32_MIN},  // a DWORD above 2^31-1 reads back signed
      {0xFFFFFFFFLL, -1},
  };
  for (const Case& c : accepted) {
    Store("COM", c.stored);
    EXPECT_EQ(registry.ReadInteger("COM"), c.expected) << c.stored;
  }
  // Each of these lies outside [-2^31, 2^32-1]: 2^32 is one above, INT32_MIN-1 is one below, and
  // the int64 extremes are far out. ReadInteger must reject them rather than truncate them.
  for (int64_t outside : {int64_t{1} << 32, int64_t{INT32_MIN} - 1, INT64_MAX, INT64_MIN}) {
    Store("COM", outside);
    EXPECT_THROW(registry.ReadInteger("COM"), Exception) << outside;
  }
}

TEST_F(RegistryTest, ReadIntegerRaisesForMissingOrMistypedValues) {
  OpenZem();
  try {
    registry.ReadInteger("COM");
    FAIL() << "a missing value must raise";
  } catch (const Exception& error) {
    // The message has no suffix, because the store returned no value rather than throwing.
    EXPECT_EQ(error.Message(), "Failed to get data for 'COM'");
  }

  Store("COM", std::string("1"));
  try {
    registry.ReadInteger("COM");
    FAIL() << "a string must raise";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Invalid data type for 'COM'");
  }

  // This value is neither an int64 nor a string. ReadBool fails too, because it goes through
  // ReadInteger.
  Store("COM", TOtherValue{"float"});
  EXPECT_THROW(registry.ReadInteger("COM"), Exception);
  EXPECT_THROW(registry.ReadBool("COM"), Exception);
}

TEST_F(RegistryTest, ReadBoolIsIntegerNotZero) {
  OpenZem();
  for (auto [stored, expected] : {std::pair{0LL, false}, {1LL, true}, {2LL, true}, {-1LL, true}}) {
    Store("Full screen", int64_t{stored});
    EXPECT_EQ(registry.ReadBool("Full screen"), expected) << stored;
  }
}

TEST_F(RegistryTest, ReadStringGivesEmptyForMissingAndRaisesForOtherTypes) {
  OpenZem();
  EXPECT_EQ(registry.ReadString("Orientation"), "");

  // These are nine bytes with an embedded NUL, built with an explicit length so the string is not
  // cut short; the read must return all nine.
  const std::string withZero("Port\0rait", 9);
  Store("Orientation", withZero);
  EXPECT_EQ(registry.ReadString("Orientation"), withZero);

  Store("Orientation", int64_t{1});
  EXPECT_THROW(registry.ReadString("Orientation"), Exception);
  Store("Orientation", TOtherValue{"boolean"});
  EXPECT_THROW(registry.ReadString("Orientation"), Exception);
}

TEST_F(RegistryTest, WritesCreateOrReplaceTypedValues) {
  OpenZem();
  registry.WriteInteger("Left", -5000);
  registry.WriteBool("Mouse down", true);
  registry.WriteBool("Full screen", false);
  registry.WriteString("Orientation", "Landscape");
  registry.WriteString("Orientation", "Portrait");
  registry.CloseKey();

  // WriteBool stores the integers 1 and 0, and the second WriteString replaced the first.
  EXPECT_EQ(store.values.at({kZemKey, "Left"}), TSettingsValue{int64_t{-5000}});
  EXPECT_EQ(store.values.at({kZemKey, "Mouse down"}), TSettingsValue{int64_t{1}});
  EXPECT_EQ(store.values.at({kZemKey, "Full screen"}), TSettingsValue{int64_t{0}});
  EXPECT_EQ(store.values.at({kZemKey, "Orientation"}), TSettingsValue{std::string("Portrait")});
}

TEST_F(RegistryTest, RefusedWriteRaisesTheStoresMessage) {
  OpenZem();
  store.refuseAll = true;
  try {
    registry.WriteInteger("COM", 1);
    FAIL() << "a refused write must raise";
  } catch (const Exception& error) {
    // The store's own Exception passes through WriteValue's first catch unwrapped, without the
    // 'Failed to set data' prefix.
    EXPECT_EQ(error.Message(), TMemorySettingsStore::RefusedMessage);
  }
  EXPECT_THROW(registry.WriteString("Orientation", "Landscape"), Exception);
  // Nothing was accepted before the refusals, so each refusal's commit had no values to save.
  EXPECT_TRUE(store.values.empty());
}

TEST_F(RegistryTest, EveryReadAndWriteFailsWithNoKeyOpen) {
  Store("COM", int64_t{1});
  Store("Orientation", std::string("Portrait"));
  // The second pass runs after an open and a close, which checks that CloseKey really leaves no
  // key open.
  for (int closedTwice = 0; closedTwice < 2; ++closedTwice) {
    EXPECT_THROW(registry.ReadInteger("COM"), Exception);
    EXPECT_THROW(registry.ReadBool("COM"), Exception);
    EXPECT_THROW(registry.ReadString("Orientation"), Exception);
    EXPECT_THROW(registry.WriteInteger("COM", 1), Exception);
    EXPECT_THROW(registry.WriteBool("Full screen", true), Exception);
    EXPECT_THROW(registry.WriteString("Orientation", "Landscape"), Exception);
    OpenZem();
    registry.CloseKey();
  }
  // Only the two values that Store put in remain, so no write got through.
  EXPECT_EQ(store.values.size(), 2u);
}

// ---- Writes while a key is open reach the store together ----

TEST_F(RegistryTest, WritesWhileAKeyIsOpenAreSavedTogetherWhenItCloses) {
  Store("COM", int64_t{1});
  OpenZem();
  registry.WriteInteger("COM", 3);
  registry.WriteString("Orientation", "Portrait");
  // Reads inside see the writes; the store does not have them yet.
  EXPECT_EQ(registry.ReadInteger("COM"), 3);
  EXPECT_EQ(registry.ReadString("Orientation"), "Portrait");
  // The store still holds the old 1 because the write waits in the open update. Reads go through
  // the store's ReadValue, which already sees it.
  EXPECT_EQ(store.values.at({kZemKey, "COM"}), TSettingsValue{int64_t{1}});
  EXPECT_EQ(store.saves, 0);

  // With updating_ already set, OpenKey begins no second update, so begins stays at 1.
  registry.OpenKey("Sub", true);  // opening another key goes on with the same update
  registry.WriteInteger("Deep", 5);
  registry.CloseKey();
  EXPECT_EQ(store.saves, 1);
  EXPECT_EQ(store.begins, 1);
  EXPECT_EQ(store.values.at({kZemKey, "COM"}), TSettingsValue{int64_t{3}});
  EXPECT_EQ(store.values.at({kZemKey, "Orientation"}), TSettingsValue{std::string("Portrait")});
  EXPECT_EQ(store.values.at({{"Software", "ZEM", "Sub"}, "Deep"}), TSettingsValue{int64_t{5}});

  // Closing with nothing written saves nothing; closing twice is harmless.
  OpenZem();
  EXPECT_EQ(registry.ReadInteger("COM"), 3);
  registry.CloseKey();
  // The second CloseKey returns early in CommitUpdate because updating_ is already false.
  registry.CloseKey();
  EXPECT_EQ(store.saves, 1);
}

TEST_F(RegistryTest, ARefusedWriteSavesTheWritesBeforeItAndRaises) {
  OpenZem();
  registry.WriteInteger("COM", 2);
  registry.WriteString("Orientation", "Landscape");
  store.refuseName = "ClientWidth";
  try {
    registry.WriteInteger("ClientWidth", 640);
    FAIL() << "a refused write must raise";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), TMemorySettingsStore::RefusedMessage);
  }
  // One save means the refusal committed COM and Orientation, while ClientWidth never reached the
  // store.
  EXPECT_EQ(store.saves, 1);
  EXPECT_EQ(store.values.size(), 2u);
  EXPECT_EQ(store.values.count({kZemKey, "ClientWidth"}), 0u);

  // The key stays open; writes after the refusal are gathered again until the key closes.
  registry.WriteInteger("Left", 7);
  // Left waits in the new update that WriteValue began after committing.
  EXPECT_EQ(store.values.count({kZemKey, "Left"}), 0u);
  registry.CloseKey();
  // The second save is that update, committed by CloseKey.
  EXPECT_EQ(store.saves, 2);
  EXPECT_EQ(store.values.at({kZemKey, "Left"}), TSettingsValue{int64_t{7}});
}

TEST_F(RegistryTest, ASaveThatFailsRaisesItsOwnErrorAndStoresNothing) {
  store.failSave = true;
  const std::string noSpace = TMemorySettingsStore::FailedSaveMessage;

  // At CloseKey: the error is raised and the key is closed all the same.
  OpenZem();
  registry.WriteInteger("COM", 2);
  try {
    registry.CloseKey();
    FAIL() << "a failed save must raise";
  } catch (const Exception& error) {
    // CloseKey cleared the key before committing, and CommitUpdate cleared updating_ before
    // calling the store. So the key is closed even though the commit threw.
    EXPECT_EQ(error.Message(), noSpace);
  }
  EXPECT_FALSE(registry.HasOpenKey());

  // After a refused write, when the writes before it cannot be saved either: that failure is the
  // one reported, since nothing was saved.
  OpenZem();
  registry.WriteInteger("COM", 2);
  store.refuseName = "Orientation";
  try {
    registry.WriteString("Orientation", "Landscape");
    FAIL() << "a refused write must raise";
  } catch (const Exception& error) {
    // The commit inside WriteValue failed, so its error is rethrown instead of the refusal, after
    // a new update has been begun.
    EXPECT_EQ(error.Message(), noSpace);
  }
  EXPECT_TRUE(store.values.empty());
  EXPECT_EQ(store.saves, 0);
}

TEST_F(RegistryTest, DestroyingTheRegistrySavesAnOpenKeysWrites) {
  {
    // The destructor commits the open update, so COM=4 is saved without a CloseKey.
    TRegistry other(store);
    ASSERT_TRUE(other.OpenKey("Software\\ZEM", true));
    other.WriteInteger("COM", 4);
  }
  EXPECT_EQ(store.values.at({kZemKey, "COM"}), TSettingsValue{int64_t{4}});
  {
    store.failSave = true;
    TRegistry other(store);
    ASSERT_TRUE(other.OpenKey("Software\\ZEM", true));
    other.WriteInteger("COM", 1);
  }  // a failure here is swallowed: nothing escapes a destructor
  // failSave makes the destructor's commit fail; its catch keeps the error inside, and the stored
  // COM stays 4.
  EXPECT_EQ(store.values.at({kZemKey, "COM"}), TSettingsValue{int64_t{4}});
}

}  // namespace
