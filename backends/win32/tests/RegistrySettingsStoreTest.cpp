// The settings store on the real per-user registry (Wine's HKEY_CURRENT_USER in the test prefix),
// under a test key of its own.
#include <gtest/gtest.h>

#include "backends/win32/RegistrySettingsStore.h"
#include "classlib/Registry.h"
#include "platform/Exception.h"
// Last: see Win32.h.
#include "backends/win32/Win32.h"

namespace {

// The store's root and its journal are sibling keys under the current user's hive, both cleared
// before and after each test.
constexpr char kRoot[] = "Software\\ZEMTest";
constexpr char kJournal[] = "Software\\ZEMTest.journal";

void DeleteKey(const char* path) {
  // `RegDeleteTreeW` empties the key but leaves it in place, so `RegDeleteKeyW` removes the key
  // itself. Errors are ignored because the key may be absent.
  RegDeleteTreeW(HKEY_CURRENT_USER, Widen(path).c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, Widen(path).c_str());
}

class RegistrySettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeleteKey(kRoot);
    DeleteKey(kJournal);
  }
  // Leaves no test keys behind for the next test or program.
  void TearDown() override { SetUp(); }

  // The raw type and size of a value, as another Windows program sees it.
  static std::pair<DWORD, DWORD> RawType(const std::string& key, const std::string& name) {
    DWORD type = 0, size = 0;
    // With no data buffer this only asks for type and size. A failed query gives (0, 0), which
    // matches no expected pair.
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, Widen(std::string(kRoot) + "\\" + key).c_str(),
                     Widen(name).c_str(), RRF_RT_ANY, &type, nullptr, &size);
    return status == ERROR_SUCCESS ? std::make_pair(type, size)
                                   : std::make_pair(DWORD{0}, DWORD{0});
  }
};

TEST_F(RegistrySettingsStoreTest, TheElevenValuesRoundTripWithTheirRegistryTypes) {
  {
    TRegistrySettingsStore store(kRoot, kJournal);
    TRegistry registry(store);
    // Opened one level at a time, with creation allowed; the paths sit under `kRoot`, as `RawType`
    // shows.
    ASSERT_TRUE(registry.OpenKey("Software", true));
    ASSERT_TRUE(registry.OpenKey("ZEM", true));
    registry.WriteInteger("COM", 2);
    registry.WriteString("Orientation", "Portrait");
    registry.WriteInteger("ClientWidth", 240);
    registry.WriteInteger("ClientHeight", 640);
    registry.WriteBool("Mouse down", true);
    registry.WriteBool("Full screen", false);
    registry.WriteBool("Relative movement", true);
    registry.WriteBool("Use keyboard", false);
    registry.WriteBool("Map Fn to Alt", true);
    // Negative, to check the sign survives being stored as a DWORD.
    registry.WriteInteger("Left", -5000);
    registry.WriteInteger("Top", 177);
    // The store's scope ends just after, and the journal check below shows the values were saved
    // by then.
    registry.CloseKey();
  }
  // A new store reads only what reached the registry.
  TRegistrySettingsStore store(kRoot, kJournal);
  TRegistry registry(store);
  ASSERT_TRUE(registry.OpenKey("Software\\ZEM", false));
  EXPECT_EQ(registry.ReadInteger("COM"), 2);
  EXPECT_EQ(registry.ReadString("Orientation"), "Portrait");
  EXPECT_EQ(registry.ReadInteger("ClientWidth"), 240);
  EXPECT_EQ(registry.ReadInteger("ClientHeight"), 640);
  EXPECT_TRUE(registry.ReadBool("Mouse down"));
  EXPECT_FALSE(registry.ReadBool("Full screen"));
  EXPECT_TRUE(registry.ReadBool("Relative movement"));
  EXPECT_FALSE(registry.ReadBool("Use keyboard"));
  EXPECT_TRUE(registry.ReadBool("Map Fn to Alt"));
  EXPECT_EQ(registry.ReadInteger("Left"), -5000);
  EXPECT_EQ(registry.ReadInteger("Top"), 177);
  registry.CloseKey();

  // What another program finds: DWORDs of 4 bytes, and the string with its terminating zero.
  EXPECT_EQ(RawType("Software\\ZEM", "COM"), std::make_pair(DWORD{REG_DWORD}, DWORD{4}));
  EXPECT_EQ(RawType("Software\\ZEM", "Left"), std::make_pair(DWORD{REG_DWORD}, DWORD{4}));
  // "Portrait" has 8 characters plus the terminator, which makes 9 wide characters: 18 bytes where
  // `wchar_t` is 2 bytes.
  EXPECT_EQ(RawType("Software\\ZEM", "Orientation"),
            std::make_pair(DWORD{REG_SZ}, DWORD{9 * sizeof(wchar_t)}));
  // The journal is gone after the save.
  HKEY journal = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, Widen(kJournal).c_str(), 0, KEY_READ, &journal),
            ERROR_SUCCESS);
}

TEST_F(RegistrySettingsStoreTest, ValuesOfOtherTypesAndMissingOnesReadAsSuch) {
  TRegistrySettingsStore store(kRoot, kJournal);
  // Makes `kRoot\K` so the raw registry calls below can open it.
  store.CreateKey({"K"});
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Widen(std::string(kRoot) + "\\K").c_str(), 0,
                          KEY_WRITE, &key),
            ERROR_SUCCESS);
  const BYTE blob[2] = {1, 2};
  RegSetValueExW(key, L"Blob", 0, REG_BINARY, blob, 2);
  const wchar_t noZero[2] = {L'a', L'b'};
  // A string without a terminator, 4 bytes: it must read as "ab" and nothing after.
  RegSetValueExW(key, L"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(noZero), sizeof noZero);
  const DWORD big = 0xFFFFFFFF;
  RegSetValueExW(key, L"Big", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&big), 4);
  RegCloseKey(key);

  // A type the store does not convert comes back named by its registry type, not as an error.
  EXPECT_EQ(store.ReadValue({"K"}, "Blob"), TSettingsValue(TOtherValue{"REG_BINARY"}));
  EXPECT_EQ(store.ReadValue({"K"}, "Bare"), TSettingsValue(std::string("ab")));
  EXPECT_EQ(store.ReadValue({"K"}, "Missing"), std::nullopt);
  // A missing key reads as absent, like a missing value.
  EXPECT_EQ(store.ReadValue({"Nowhere"}, "COM"), std::nullopt);
  // A DWORD written unsigned reads back signed through the accessor.
  TRegistry registry(store);
  ASSERT_TRUE(registry.OpenKey("K", false));
  // 0xFFFFFFFF taken as a signed 32-bit value is -1.
  EXPECT_EQ(registry.ReadInteger("Big"), -1);
  // An integer read of a binary value throws instead of returning a number.
  EXPECT_THROW(registry.ReadInteger("Blob"), Exception);
}

TEST_F(RegistrySettingsStoreTest, AnUpdateIsSeenByReadsAtOnceAndReachesTheRegistryAtCommit) {
  TRegistrySettingsStore store(kRoot, kJournal);
  // Written outside an update, so it reaches the registry at once; the second store below reads 1
  // from it.
  store.WriteValue({"K"}, "A", int64_t{1});
  store.BeginUpdate();
  store.WriteValue({"K"}, "A", int64_t{2});
  store.WriteValue({"K"}, "B", std::string("x"));
  EXPECT_EQ(store.ReadValue({"K"}, "A"), TSettingsValue(int64_t{2}));
  // Not yet in the registry.
  EXPECT_EQ(TRegistrySettingsStore(kRoot, kJournal).ReadValue({"K"}, "A"),
            TSettingsValue(int64_t{1}));
  store.CommitUpdate();
  TRegistrySettingsStore again(kRoot, kJournal);
  EXPECT_EQ(again.ReadValue({"K"}, "A"), TSettingsValue(int64_t{2}));
  EXPECT_EQ(again.ReadValue({"K"}, "B"), TSettingsValue(std::string("x")));
}

// A save killed after its journal was complete is finished by the next start; one killed before
// is dropped, and the old set stands. The two journals are made by hand as a kill would leave them.
TEST_F(RegistrySettingsStoreTest,
       AJournalLeftByAKilledSaveIsFinishedWhenCompleteAndDroppedOtherwise) {
  for (const bool complete : {true, false}) {
    // Each pass starts from empty keys.
    SetUp();
    TRegistrySettingsStore(kRoot, kJournal).WriteValue({"Software", "ZEM"}, "COM", int64_t{1});
    HKEY entry = nullptr;
    // Entry "0" of the journal, written with raw registry calls as a killed save would leave it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, Widen(std::string(kJournal) + "\\0").c_str(), 0,
                              nullptr, 0, KEY_WRITE, nullptr, &entry, nullptr),
              ERROR_SUCCESS);
    // The terminator is appended so the byte count below includes it, as a real `REG_SZ` would.
    const std::wstring keyPath = Widen(std::string(kRoot) + "\\Software\\ZEM") + L'\0';
    RegSetValueExW(entry, L"Key", 0, REG_SZ, reinterpret_cast<const BYTE*>(keyPath.data()),
                   static_cast<DWORD>(keyPath.size() * sizeof(wchar_t)));
    const wchar_t name[] = L"COM";
    // `sizeof` of the array counts the terminator: 4 wide characters.
    RegSetValueExW(entry, L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
    const DWORD three = 3;
    RegSetValueExW(entry, L"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&three), 4);
    RegCloseKey(entry);
    // Only the `Complete` flag tells a finished journal from a cut-off one.
    if (complete) {
      HKEY journal = nullptr;
      RegOpenKeyExW(HKEY_CURRENT_USER, Widen(kJournal).c_str(), 0, KEY_WRITE, &journal);
      const DWORD one = 1;
      RegSetValueExW(journal, L"Complete", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
      RegCloseKey(journal);
    }

    // Opening the store either replays the journal or drops it.
    TRegistrySettingsStore store(kRoot, kJournal);
    EXPECT_EQ(store.ReadValue({"Software", "ZEM"}, "COM"),
              TSettingsValue(int64_t{complete ? 3 : 1}))
        << "complete " << complete;
    HKEY journal = nullptr;
    // In both cases the journal is gone once the store is open.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, Widen(kJournal).c_str(), 0, KEY_READ, &journal),
              ERROR_SUCCESS);
  }
}

}  // namespace
