/*
 * Exercises TTomlSettingsStore and TSettingsFile against real files, each test in a fresh folder
 * made by mkdtemp. The settings path sits two folders below that root and is not created by SetUp,
 * so tests that never write it first see the store create both folders. Most tests act through the
 * store's public calls and then inspect the file with toml++ or byte for byte; some go through
 * TRegistry, whose CloseKey ends an update, and two call TSettingsFile directly. TearDown gives
 * every folder its owner permissions back, because some tests lock folders or files in ways that
 * would otherwise stop the cleanup.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "backends/settings_toml/TomlSettingsStore.h"
#include "classlib/Registry.h"
#include "platform/Exception.h"

namespace {

namespace fs = std::filesystem;

// The table [Software.ZEM], where the program's own values live; most tests read and write there.
const TKeyPath kZemKey{"Software", "ZEM"};

class TomlSettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so it needs a writable buffer; the string's data() is
    // one.
    std::string pattern = (fs::temp_directory_path() / "zem-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    // Only the path is set: tests that need the file or its folders make them through WriteFile or
    // create_directories.
    file = root / "config" / "zem" / "settings.toml";
  }
  // A test may leave a folder without write permission; remove_all could not delete what is inside
  // it. Symbolic links are skipped so that only folders that are really under root get their
  // permissions changed.
  void TearDown() override {
    // Give back any permission a test took away, so that everything can be removed.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_directory() && !entry.is_symlink())
        fs::permissions(entry.path(), fs::perms::owner_all);
    }
    fs::remove_all(root);
  }

  // Creates missing parent folders and truncates the file; binary mode keeps the bytes exactly as
  // given.
  void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Byte-exact contents, so that a test can prove that a refused or failed save changed nothing at
  // all.
  static std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  // toml::parse_file throws on text that is not valid TOML, so a test that calls it also checks
  // that the saved file parses.
  static toml::table ParseFile(const fs::path& path) { return toml::parse_file(path.string()); }
  // Sorted, so that comparisons do not depend on directory order; hidden names are included, so a
  // leftover temporary shows up.
  std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root;
  fs::path file;
};

// The store starts with neither the file nor its folders on disk.
TEST_F(TomlSettingsStoreTest, ValuesRoundTripThroughAFreshStoreAndTheFile) {
  TTomlSettingsStore store(file);
  EXPECT_FALSE(store.KeyExists(kZemKey));
  EXPECT_EQ(store.ReadValue(kZemKey, "COM"), std::nullopt);

  // With no file there is no document, so CreateKey returns without checking or writing anything.
  store.CreateKey(kZemKey);  // an empty key writes nothing
  EXPECT_FALSE(fs::exists(file));

  store.WriteValue(kZemKey, "COM", int64_t{3});
  store.WriteValue(kZemKey, "Left", int64_t{-5000});
  store.WriteValue(kZemKey, "Orientation", std::string("Landscape"));
  // Outside an update each WriteValue is its own commit, so the file is replaced five times and
  // the second Orientation simply overwrites the first.
  store.WriteValue(kZemKey, "Orientation", std::string("Portrait"));
  store.WriteValue(kZemKey, "Full screen", int64_t{1});

  // A second store holds no memory of these writes, so everything it answers comes from the file.
  TTomlSettingsStore fresh(file);
  EXPECT_TRUE(fresh.KeyExists(kZemKey));
  // KeyExists is true for a prefix: FindTable walks table by table, and [Software] is a table that
  // holds ZEM.
  EXPECT_TRUE(fresh.KeyExists({"Software"}));
  EXPECT_FALSE(fresh.KeyExists({"Software", "Other"}));
  EXPECT_EQ(fresh.ReadValue(kZemKey, "COM"), TSettingsValue{int64_t{3}});
  EXPECT_EQ(fresh.ReadValue(kZemKey, "Left"), TSettingsValue{int64_t{-5000}});
  EXPECT_EQ(fresh.ReadValue(kZemKey, "Orientation"), TSettingsValue{std::string("Portrait")});
  EXPECT_EQ(fresh.ReadValue(kZemKey, "Missing"), std::nullopt);

  // The file is plain TOML with the values in the table [Software.ZEM].
  const toml::table document = ParseFile(file);
  EXPECT_EQ(document["Software"]["ZEM"]["COM"].value<int64_t>(), 3);
  EXPECT_EQ(document["Software"]["ZEM"]["Full screen"].value<int64_t>(), 1);
  EXPECT_EQ(document["Software"]["ZEM"]["Orientation"].value<std::string>(), "Portrait");
  // No temporary file is left behind.
  EXPECT_EQ(NamesIn(file.parent_path()), std::vector<std::string>{"settings.toml"});
}

// The file holds a comment, a float, a subtable and an array of tables; none of them may be lost
// by a save.
TEST_F(TomlSettingsStoreTest, ForeignTablesAndValuesSurviveSavesAndEditsMadeMeanwhile) {
  WriteFile(file, R"(# the user's own notes
editor = "vi"
[Software.ZEM]
COM = 1
Unknown = 2.5
[Software.ZEM.Ports]
COM1 = "/dev/ttyUSB0"
[[Software.Other]]
name = "first"
)");
  TTomlSettingsStore store(file);
  // This commit drops the comment and layout; only data is checked below.
  store.WriteValue(kZemKey, "COM", int64_t{2});

  // The user edits the file while the program runs; the next read sees it, the next save keeps it.
  toml::table edited = ParseFile(file);
  edited["Software"]["ZEM"]["Ports"].as_table()->insert_or_assign("COM2", "/dev/ttyS1");
  edited["Software"]["ZEM"].as_table()->insert_or_assign("Top", 40);
  std::ostringstream text;
  text << edited;
  // Written through toml++'s own output, so the edit is valid TOML that the store can parse.
  WriteFile(file, text.str());
  // Outside an update the read parses the file again, so the edit is seen at once.
  EXPECT_EQ(store.ReadValue(kZemKey, "Top"), TSettingsValue{int64_t{40}});
  // This commit reads the edited file again and applies only this one write to it.
  store.WriteValue(kZemKey, "Left", int64_t{7});

  const toml::table document = ParseFile(file);
  EXPECT_EQ(document["editor"].value<std::string>(), "vi");
  EXPECT_EQ(document["Software"]["ZEM"]["COM"].value<int64_t>(), 2);
  EXPECT_EQ(document["Software"]["ZEM"]["Left"].value<int64_t>(), 7);
  EXPECT_EQ(document["Software"]["ZEM"]["Top"].value<int64_t>(), 40);
  // The float survives although the store could not write a float itself.
  EXPECT_EQ(document["Software"]["ZEM"]["Unknown"].value<double>(), 2.5);
  EXPECT_EQ(document["Software"]["ZEM"]["Ports"]["COM1"].value<std::string>(), "/dev/ttyUSB0");
  EXPECT_EQ(document["Software"]["ZEM"]["Ports"]["COM2"].value<std::string>(), "/dev/ttyS1");
  // The array of tables [[Software.Other]] survives as well.
  EXPECT_EQ(document["Software"]["Other"][0]["name"].value<std::string>(), "first");
  // The port table is a key of its own and reads through the store like any other.
  EXPECT_EQ(store.ReadValue({"Software", "ZEM", "Ports"}, "COM1"),
            TSettingsValue{std::string("/dev/ttyUSB0")});
}

TEST_F(TomlSettingsStoreTest, ReportsEveryTypeHonestly) {
  WriteFile(file, R"([Software.ZEM]
big = 4294967296
low = -2147483649
dword = 4294967295
text = "Portrait"
float = 1.0
flag = true
day = 2024-01-01
list = [1]
inline = { a = 1 }
[Software.ZEM.Ports]
)");
  TTomlSettingsStore store(file);
  // Integers outside the 32-bit range still come back as integers: ranges are left to the
  // registry. An inline table and a [section] both report "table".
  const std::pair<const char*, TSettingsValue> cases[] = {
      {"big", int64_t{4294967296}},     {"low", int64_t{-2147483649}},
      {"dword", int64_t{4294967295}},   {"text", std::string("Portrait")},
      {"float", TOtherValue{"float"}},  {"flag", TOtherValue{"boolean"}},
      {"day", TOtherValue{"date"}},     {"list", TOtherValue{"array"}},
      {"inline", TOtherValue{"table"}}, {"Ports", TOtherValue{"table"}},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(store.ReadValue(kZemKey, name), expected) << name;

  // The registry on top decides what a DWORD is.
  TRegistry registry(store);
  ASSERT_TRUE(registry.OpenKey("Software\\ZEM", false));
  // 4294967295 is expected as -1, the same 32 bits read as signed; 4294967296 and -2147483649 fit
  // no 32-bit integer and raise.
  EXPECT_EQ(registry.ReadInteger("dword"), -1);
  EXPECT_THROW(registry.ReadInteger("big"), Exception);
  EXPECT_THROW(registry.ReadInteger("low"), Exception);
  EXPECT_THROW(registry.ReadBool("flag"), Exception);
  EXPECT_THROW(registry.ReadString("float"), Exception);
}

TEST_F(TomlSettingsStoreTest, RefusesWritesThatWouldLoseOrGarbleData) {
  // All one line of inline tables; Software.Blocked is an integer, so no key path may pass through
  // it.
  const std::string original =
      R"(Software = { Blocked = 1, ZEM = { Ports = { COM1 = "/dev/ttyUSB0" }, Old = 1.5 } }
)";
  WriteFile(file, original);
  TTomlSettingsStore store(file);

  // A plain value of another type is the program's own to replace...
  store.WriteValue(kZemKey, "Old", int64_t{1});
  EXPECT_EQ(store.ReadValue(kZemKey, "Old"), TSettingsValue{int64_t{1}});
  // Taken after the accepted write, so the final comparison checks only the refused ones.
  const std::string before = ReadFile(file);

  // ...but a table, a key path through a plain value, bad text or an unwritable type are refused.
  EXPECT_THROW(store.WriteValue(kZemKey, "Ports", int64_t{1}), Exception);
  // BlockedKey stops at Blocked and reports "[Software.Blocked] is a value, not a table".
  EXPECT_THROW(store.CreateKey({"Software", "Blocked", "Deeper"}), Exception);
  EXPECT_THROW(store.WriteValue({"Software", "Blocked", "Deeper"}, "COM", int64_t{1}), Exception);
  // The byte 0xff never occurs in valid UTF-8, so UnstorableValue refuses before anything is read
  // or written.
  EXPECT_THROW(store.WriteValue(kZemKey, "Orientation", std::string("\xff")), Exception);
  EXPECT_THROW(store.WriteValue(kZemKey, "Odd", TOtherValue{"float"}), Exception);
  // Every refusal raises before ReplaceUnlessChanged is reached, so the file stays byte for byte
  // as it was.
  EXPECT_EQ(ReadFile(file), before);
}

TEST_F(TomlSettingsStoreTest, DamagedFileReadsAsMissingAndIsKeptBesideTheNewOne) {
  const fs::path bad = file.parent_path() / "settings.toml.bad";
  // The missing "]" makes the first line invalid TOML.
  const std::string damaged =
      "[Software.ZEM\nCOM = 3\n[Software.ZEM.Ports]\nCOM1 = \"/dev/ttyUSB0\"\n";
  WriteFile(file, damaged);

  TTomlSettingsStore store(file);
  std::vector<std::string> messages;
  store.SetMessageSink([&](const std::string& message) { messages.push_back(message); });
  EXPECT_FALSE(store.KeyExists(kZemKey));
  EXPECT_EQ(store.ReadValue(kZemKey, "COM"), std::nullopt);
  TRegistry registry(store);
  EXPECT_TRUE(registry.OpenKey("Software", true));
  registry.CloseKey();
  // A damaged file reads as empty, and none of these steps saves, so no copy is made yet.
  EXPECT_EQ(ReadFile(file), damaged);  // reading, opening and closing change nothing
  EXPECT_FALSE(fs::exists(bad));

  // The commit finds the file Present but unparsable, copies it to .bad and, having never parsed a
  // good document, starts from an empty one.
  store.WriteValue(kZemKey, "COM", int64_t{1});
  EXPECT_EQ(ReadFile(bad), damaged);
  EXPECT_EQ(ParseFile(file)["Software"]["ZEM"]["COM"].value<int64_t>(), 1);
  // Nothing good was ever read, so the new file holds only the new value, and the user is told.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0], ::testing::HasSubstr(file.string() + " is damaged"));
  EXPECT_THAT(messages[0], ::testing::HasSubstr("kept as " + bad.string()));
  EXPECT_THAT(messages[0], ::testing::HasSubstr("only the new values"));
  // The file now parses, so the commit takes the plain path, with no copy and no message.
  store.WriteValue(kZemKey, "Top", int64_t{2});  // a good file makes no further copy

  // A second, different damage never overwrites the first copy.
  const std::string damagedAgain = "COM = = 4\n";
  WriteFile(file, damagedAgain);
  // settings.toml.bad holds other bytes, so KeepDamagedCopy moves on to .bad.1; the new file is
  // built from the document saved at the previous line.
  store.WriteValue(kZemKey, "COM", int64_t{2});
  EXPECT_EQ(ReadFile(bad), damaged);
  EXPECT_EQ(ReadFile(file.parent_path() / "settings.toml.bad.1"), damagedAgain);
  EXPECT_EQ(
      NamesIn(file.parent_path()),
      (std::vector<std::string>{"settings.toml", "settings.toml.bad", "settings.toml.bad.1"}));
}

TEST_F(TomlSettingsStoreTest, CreatesAPrivateFolderAndFileWhateverTheUmask) {
  // The modes must not come from the umask: under 0277 a file created 0600 would end up 0400 and a
  // folder created 0700 would end up 0400, so exact 0600 and 0700 show that they are set outright.
  for (mode_t mask : {mode_t{0}, mode_t{0277}}) {
    // Each round starts without the folders, so both are created under that round's umask.
    fs::remove_all(root / "config");
    {
      // Puts the old umask back even when a write raises.
      struct TUmask {
        mode_t old;
        ~TUmask() { ::umask(old); }
      } restore{::umask(mask)};
      TTomlSettingsStore store(file);
      store.WriteValue(kZemKey, "COM", int64_t{1});
      // The second write replaces an existing file rather than creating one.
      store.WriteValue(kZemKey, "COM", int64_t{2});  // a replacement keeps the modes too
    }

    struct stat info {};
    // Both folders, zem and config, were created by the store.
    for (const fs::path& folder : {file.parent_path(), file.parent_path().parent_path()}) {
      ASSERT_EQ(::stat(folder.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0700u) << folder << " umask " << mask;
    }
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "umask " << mask;
  }
}

TEST_F(TomlSettingsStoreTest, ThingsInTheWayOfTheFileRaiseANamedErrorAndStay) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); },
       "Is a directory"},
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root / "config");
    fs::create_directories(file.parent_path());
    // The obstacle takes the place of the settings file itself.
    c.make(file);
    TTomlSettingsStore store(file);
    // An unreadable file reads as empty.
    EXPECT_EQ(store.ReadValue(kZemKey, "COM"), std::nullopt) << c.what;  // and does not hang
    try {
      // BeginUpdate records the snapshot's problem, the inner WriteValue raises it, and the outer
      // one clears the update before passing the error on.
      store.WriteValue(kZemKey, "COM", int64_t{1});
      ADD_FAILURE() << c.what << ": the write must fail";
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), "Cannot save settings to " + file.string() + ": " + c.reason);
    }
    // The obstacle stays, and no temporary file is left beside it.
    EXPECT_TRUE(fs::exists(file)) << c.what;
    EXPECT_EQ(NamesIn(file.parent_path()), std::vector<std::string>{"settings.toml"}) << c.what;
  }
}

TEST_F(TomlSettingsStoreTest, AFileWhereAFolderMustBeRaisesANamedError) {
  // "config" is a regular file, so the folder below it cannot be created.
  WriteFile(root / "config", "not a folder");
  TTomlSettingsStore store(file);
  EXPECT_EQ(store.ReadValue(kZemKey, "COM"), std::nullopt);
  try {
    store.WriteValue(kZemKey, "COM", int64_t{1});
    FAIL() << "the write must fail";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Cannot save settings to " + file.string() + ": Not a directory");
  }
  EXPECT_EQ(ReadFile(root / "config"), "not a folder");
}

TEST_F(TomlSettingsStoreTest, ReadOnlyFolderRaisesANamedErrorAndKeepsTheOldFile) {
  // Root ignores folder permissions, so the refusal cannot be shown for it.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const std::string original = "[Software.ZEM]\nCOM = 4\n";
  WriteFile(file, original);
  // Read and search stay, so the file can still be read; only creating the temporary file in the
  // folder fails.
  fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);

  TTomlSettingsStore store(file);
  try {
    store.WriteValue(kZemKey, "COM", int64_t{1});
    FAIL() << "the write must fail";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Cannot save settings to " + file.string() + ": Permission denied");
  }
  EXPECT_EQ(ReadFile(file), original);
  // The old file is untouched and still reads normally.
  EXPECT_EQ(store.ReadValue(kZemKey, "COM"), TSettingsValue{int64_t{4}});
}

TEST_F(TomlSettingsStoreTest, ALinkedFileIsUpdatedWhereItLives) {
  const fs::path real = root / "dotfiles" / "zem.toml";
  WriteFile(real, "[Software.ZEM.Ports]\nCOM1 = \"/dev/ttyACM0\"\n");
  fs::create_directories(file.parent_path());
  // The relative target is resolved from the link's folder: config/zem/../../dotfiles/zem.toml is
  // root/dotfiles/zem.toml.
  fs::create_symlink(fs::path("..") / ".." / "dotfiles" / "zem.toml", file);

  TTomlSettingsStore store(file);
  store.WriteValue(kZemKey, "COM", int64_t{1});

  // The rename went over the real file, so the link itself is still a link.
  EXPECT_TRUE(fs::is_symlink(file));
  const toml::table document = ParseFile(real);
  EXPECT_EQ(document["Software"]["ZEM"]["COM"].value<int64_t>(), 1);
  EXPECT_EQ(document["Software"]["ZEM"]["Ports"]["COM1"].value<std::string>(), "/dev/ttyACM0");
}

TEST_F(TomlSettingsStoreTest, AReplacementWaitsForNoEditMadeSinceTheRead) {
  WriteFile(file, "a = 1\n");
  TSettingsFile settingsFile(file);
  const TFileSnapshot snapshot = settingsFile.Read();
  ASSERT_EQ(snapshot.state, TFileSnapshot::TState::Present);

  // "a = 22" is one byte longer than "a = 1", so the size in the stamp differs even if the clock
  // cannot tell the two writes apart.
  WriteFile(file, "a = 22\n");  // an edit between the read and the save
  EXPECT_FALSE(settingsFile.ReplaceUnlessChanged("a = 3\n", snapshot));
  EXPECT_EQ(ReadFile(file), "a = 22\n");

  // A fresh snapshot matches the file, so this replacement goes through.
  EXPECT_TRUE(settingsFile.ReplaceUnlessChanged("a = 3\n", settingsFile.Read()));
  EXPECT_EQ(ReadFile(file), "a = 3\n");
}

TEST_F(TomlSettingsStoreTest, RegistrySavesAndRestoresTheWholeKey) {
  {
    TTomlSettingsStore store(file);
    TRegistry registry(store);
    registry.OpenKey("Software", true);
    registry.OpenKey("ZEM", true);
    registry.WriteInteger("COM", 3);
    registry.WriteString("Orientation", "Landscape");
    registry.WriteInteger("ClientWidth", 640);
    registry.WriteBool("Mouse down", true);
    registry.WriteBool("Map Fn to Alt", false);
    registry.WriteInteger("Left", -5000);
    registry.CloseKey();
  }
  TTomlSettingsStore store(file);
  TRegistry registry(store);
  registry.OpenKey("Software", true);
  registry.OpenKey("ZEM", true);
  EXPECT_EQ(registry.ReadInteger("COM"), 3);
  EXPECT_EQ(registry.ReadString("Orientation"), "Landscape");
  EXPECT_EQ(registry.ReadInteger("ClientWidth"), 640);
  EXPECT_TRUE(registry.ReadBool("Mouse down"));
  EXPECT_FALSE(registry.ReadBool("Map Fn to Alt"));
  EXPECT_EQ(registry.ReadInteger("Left"), -5000);
  // Top was never written, and the registry raises on a missing value.
  EXPECT_THROW(registry.ReadInteger("Top"), Exception);
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Only the permission, set-id and sticky bits are compared.
  return info.st_mode & 07777;
}

// Decided by the mode bits, so this holds when the tests run as root too.
TEST_F(TomlSettingsStoreTest, AFileItsOwnerMayNotWriteIsNeverReplaced) {
  const std::string original = "[Software.ZEM]\nCOM = 4\n[Software.ZEM.Ports]\nCOM4 = \"/dev/x\"\n";
  // None of these modes has the owner write bit 0200; 0066 lets group and others write but not the
  // owner.
  for (mode_t mode : {mode_t{0444}, mode_t{0400}, mode_t{0066}, mode_t{0555}}) {
    WriteFile(file, original);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    TTomlSettingsStore store(file);
    const std::string expected =
        "Cannot save settings to " + file.string() + ": the file is read-only";
    try {
      store.WriteValue(kZemKey, "COM", int64_t{1});
      ADD_FAILURE() << "the write must fail for mode " << std::oct << mode;
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), expected);
    }
    // Through the registry the save fails when the key is closed; nothing reaches the file.
    TRegistry registry(store);
    ASSERT_TRUE(registry.OpenKey("Software\\ZEM", true));
    registry.WriteInteger("COM", 2);
    registry.WriteString("Orientation", "Portrait");
    try {
      registry.CloseKey();
      ADD_FAILURE() << "closing must fail for mode " << std::oct << mode;
    } catch (const Exception& error) {
      EXPECT_EQ(error.Message(), expected);
    }
    // Neither failed save touched the file or its mode, and no temporary was left.
    EXPECT_EQ(ReadFile(file), original) << std::oct << mode;
    EXPECT_EQ(ModeOf(file), mode);
    EXPECT_EQ(NamesIn(file.parent_path()), std::vector<std::string>{"settings.toml"});
    // Removed so that the next round's WriteFile can open the path, which a file without the owner
    // write bit would refuse.
    fs::remove(file);
  }
}

TEST_F(TomlSettingsStoreTest, AReplacedFileKeepsItsPermissionBits) {
  // Each mode lets the owner write, so every replacement goes through.
  for (mode_t mode : {mode_t{0600}, mode_t{0644}, mode_t{0660}, mode_t{0200}}) {
    WriteFile(file, "[Software.ZEM]\nCOM = 4\n");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    TTomlSettingsStore store(file);
    store.WriteValue(kZemKey, "COM", int64_t{1});
    EXPECT_EQ(ModeOf(file), mode);
    // Put back so the test can read the file whatever mode the round set.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(ParseFile(file)["Software"]["ZEM"]["COM"].value<int64_t>(), 1);
  }
}

TEST_F(TomlSettingsStoreTest, AnUpdateReachesTheFileInOneReplacementWhenCommitted) {
  WriteFile(file, "editor = \"vi\"\n[Software.ZEM]\nCOM = 1\n");
  TTomlSettingsStore store(file);
  const std::string before = ReadFile(file);

  // BeginUpdate reads and parses the file once; the writes below change only that copy in memory.
  store.BeginUpdate();
  store.WriteValue(kZemKey, "COM", int64_t{2});
  store.WriteValue(kZemKey, "Orientation", std::string("Portrait"));
  // Reads inside the update see its writes; the file does not have them yet.
  EXPECT_EQ(store.ReadValue(kZemKey, "COM"), TSettingsValue{int64_t{2}});
  EXPECT_TRUE(store.KeyExists(kZemKey));
  EXPECT_EQ(ReadFile(file), before);
  // A refused value raises at once and leaves the accepted ones in the update.
  EXPECT_THROW(store.WriteValue(kZemKey, "Bad", std::string("\xff")), Exception);
  // editor holds a string, so BlockedKey refuses a key path that goes through it.
  EXPECT_THROW(store.WriteValue({"editor"}, "Deeper", int64_t{1}), Exception);
  EXPECT_EQ(ReadFile(file), before);
  // The user edits the file meanwhile: the commit keeps the edit.
  WriteFile(file, "editor = \"emacs\"\n[Software.ZEM]\nCOM = 1\nTop = 9\n");
  store.CommitUpdate();

  const toml::table document = ParseFile(file);
  EXPECT_EQ(document["editor"].value<std::string>(), "emacs");
  EXPECT_EQ(document["Software"]["ZEM"]["COM"].value<int64_t>(), 2);
  EXPECT_EQ(document["Software"]["ZEM"]["Orientation"].value<std::string>(), "Portrait");
  EXPECT_EQ(document["Software"]["ZEM"]["Top"].value<int64_t>(), 9);
  // A refused value never enters the list of writes, so it never reaches the file.
  EXPECT_FALSE(document["Software"]["ZEM"]["Bad"]);
  // Outside an update every read sees the file as it is now.
  WriteFile(file, "[Software.ZEM]\nCOM = 3\n");
  EXPECT_EQ(store.ReadValue(kZemKey, "COM"), TSettingsValue{int64_t{3}});
  // An update with no writes writes nothing.
  store.BeginUpdate();
  store.CommitUpdate();
  EXPECT_EQ(ReadFile(file), "[Software.ZEM]\nCOM = 3\n");
}

TEST_F(TomlSettingsStoreTest, AFileDamagedWhileRunningIsSavedFromTheCopyReadEarlier) {
  WriteFile(file, R"(editor = "vi"
[Software.ZEM]
COM = 4
Top = 1
[Software.ZEM.Ports]
COM4 = "/dev/ttyUSB3"
)");
  TTomlSettingsStore store(file);
  std::vector<std::string> messages;
  store.SetMessageSink([&](const std::string& message) { messages.push_back(message); });
  TRegistry registry(store);
  ASSERT_TRUE(registry.OpenKey("Software\\ZEM", false));
  // This read parses the good file, and Parse remembers it as the last good document, with editor,
  // Top and the port table.
  EXPECT_EQ(registry.ReadInteger("COM"), 4);
  registry.CloseKey();

  // The user damages the file while the program runs; then the program saves at its end.
  const std::string damaged = "[Software.ZEM\nCOM = 4\n";
  WriteFile(file, damaged);
  ASSERT_TRUE(registry.OpenKey("Software", true));
  ASSERT_TRUE(registry.OpenKey("ZEM", true));
  registry.WriteInteger("COM", 4);
  registry.WriteInteger("Left", 10);
  // The commit finds the damage, keeps it as .bad, starts from the remembered document and applies
  // COM and Left to it.
  registry.CloseKey();

  const toml::table document = ParseFile(file);
  EXPECT_EQ(document["editor"].value<std::string>(), "vi");
  EXPECT_EQ(document["Software"]["ZEM"]["Ports"]["COM4"].value<std::string>(), "/dev/ttyUSB3");
  EXPECT_EQ(document["Software"]["ZEM"]["Top"].value<int64_t>(), 1);
  EXPECT_EQ(document["Software"]["ZEM"]["Left"].value<int64_t>(), 10);
  const fs::path bad = file.parent_path() / "settings.toml.bad";
  EXPECT_EQ(ReadFile(bad), damaged);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "ZEM: the settings file " + file.string() +
                             " is damaged (not valid TOML); it is kept as " + bad.string() +
                             ". The settings were saved from the copy of the file read earlier, "
                             "with the new values.");

  // The next run reads the port table again.
  TTomlSettingsStore next(file);
  EXPECT_EQ(next.ReadValue({"Software", "ZEM", "Ports"}, "COM4"),
            TSettingsValue{std::string("/dev/ttyUSB3")});
}

TEST_F(TomlSettingsStoreTest, StaleTemporaryFilesGoAtTheNextStartButNotOnesInUse) {
  WriteFile(file, "[Software.ZEM]\nCOM = 1\n");
  const fs::path folder = file.parent_path();
  // ".settings.toml." followed by exactly six letters or digits, as a temporary file made for this
  // file is named.
  const std::vector<std::string> stale = {".settings.toml.AbC123", ".settings.toml.zzzzzz"};
  // Each misses that pattern in one way: three, five or seven characters, another file's name, no
  // leading dot, a "-", or a .bad copy.
  const std::vector<std::string> others = {".settings.toml.tmp",     ".settings.toml.AbC12",
                                           ".settings.toml.AbC1234", ".other.toml.AbC123",
                                           "settings.toml.AbC123",   ".settings.toml.Ab-123",
                                           "settings.toml.bad.1"};
  for (const auto& name : stale) WriteFile(folder / name, "half");
  for (const auto& name : others) WriteFile(folder / name, "not ours");
  // One that looks ours but is a folder, and one that a save in progress holds locked.
  fs::create_directory(folder / ".settings.toml.Dir123");
  WriteFile(folder / ".settings.toml.InUse1", "being written");
  // flock locks belong to the open file description, so the store's own open of this file cannot
  // take the lock even inside this process, and it leaves the file alone.
  const int held = ::open((folder / ".settings.toml.InUse1").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  TTomlSettingsStore store(file);
  std::vector<std::string> expected = others;
  expected.insert(expected.end(),
                  {".settings.toml.Dir123", ".settings.toml.InUse1", "settings.toml"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NamesIn(folder), expected);

  // Once the save that held it is gone, its file is a leftover too.
  ::close(held);
  TTomlSettingsStore later(file);
  expected.erase(std::find(expected.begin(), expected.end(), ".settings.toml.InUse1"));
  EXPECT_EQ(NamesIn(folder), expected);
  // Cleanup touches only temporaries: the settings file still reads as before.
  EXPECT_EQ(later.ReadValue(kZemKey, "COM"), TSettingsValue{int64_t{1}});
}

}  // namespace
