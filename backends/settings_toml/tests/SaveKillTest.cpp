// A program killed while it saves its settings (a session manager ending it with SIGKILL) leaves
// the file with the old values or the new ones, never a mix, and leaves no temporary file behind
// once the next run has started.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "backends/settings_toml/TomlSettingsStore.h"
#include "classlib/Registry.h"

namespace {

namespace fs = std::filesystem;

const TKeyPath kZemKey{"Software", "ZEM"};

// The eleven values in the order the window writes them at shutdown; every value differs between
// the two sets, so that a file holding some of each is told apart from either.
struct TValue {
  const char* name;
  TSettingsValue value[2];
};
const std::vector<TValue> kSets = {
    {"COM", {int64_t{1}, int64_t{2}}},
    {"Orientation", {std::string("Landscape"), std::string("Portrait")}},
    {"ClientWidth", {int64_t{640}, int64_t{240}}},
    {"ClientHeight", {int64_t{240}, int64_t{640}}},
    {"Mouse down", {int64_t{0}, int64_t{1}}},
    {"Full screen", {int64_t{0}, int64_t{1}}},
    {"Relative movement", {int64_t{0}, int64_t{1}}},
    {"Use keyboard", {int64_t{0}, int64_t{1}}},
    {"Map Fn to Alt", {int64_t{0}, int64_t{1}}},
    {"Left", {int64_t{202}, int64_t{-5000}}},
    {"Top", {int64_t{177}, int64_t{40}}},
};

// Saves one set as the window does: open the key, write the values in order, close the key.
void SaveThroughRegistry(TTomlSettingsStore& store, int set) {
  TRegistry registry(store);
  registry.OpenKey("Software", true);
  registry.OpenKey("ZEM", true);
  for (const TValue& entry : kSets) {
    if (const auto* number = std::get_if<int64_t>(&entry.value[set])) {
      registry.WriteInteger(entry.name, static_cast<int32_t>(*number));
    } else {
      registry.WriteString(entry.name, std::get<std::string>(entry.value[set]));
    }
  }
  registry.CloseKey();
}

// The same, one value at a time straight into the store: each value is a save of its own. This is
// how the window saved before its writes were gathered; kept to show what the gathering prevents.
void SaveValueByValue(TTomlSettingsStore& store, int set) {
  for (const TValue& entry : kSets) store.WriteValue(kZemKey, entry.name, entry.value[set]);
}

using TSave = std::function<void(TTomlSettingsStore&, int)>;

// Which set the file holds: 0 or 1, -1 for a mix, -2 when it cannot be read as expected. The
// values the program does not own must be there in every case.
int SetInFile(const fs::path& file) {
  toml::table document;
  try {
    document = toml::parse_file(file.string());
  } catch (const std::exception&) {
    return -2;
  }
  if (document["Software"]["ZEM"]["Ports"]["COM1"].value<std::string>() != "/dev/ttyUSB0" ||
      document["editor"].value<std::string>() != "vi") {
    return -2;
  }
  int found[2] = {0, 0};
  for (const TValue& entry : kSets) {
    const toml::node* node = document["Software"]["ZEM"][entry.name].node();
    if (node == nullptr) return -2;
    for (int set = 0; set < 2; ++set) {
      const bool same = std::holds_alternative<int64_t>(entry.value[set])
                            ? node->value<int64_t>() == std::get<int64_t>(entry.value[set])
                            : node->value<std::string>() == std::get<std::string>(entry.value[set]);
      if (same) ++found[set];
    }
  }
  const int count = static_cast<int>(kSets.size());
  if (found[0] == count) return 0;
  if (found[1] == count) return 1;
  return -1;
}

std::vector<std::string> TemporariesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.rfind(".settings.toml.", 0) == 0) names.push_back(name);
  }
  return names;
}

struct TFigures {
  int rounds = 0;
  int changed = 0;      // kills after which the file held the set being saved (a save completed)
  int mixed = 0;        // kills after which the file held some old and some new values
  int unreadable = 0;   // kills after which the file could not be read as a whole set
  int temporaries = 0;  // temporary files found right after a kill
  int leftOver = 0;     // temporary files still there after the next store was made
};

class SaveKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zem-kill-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    file = root / "zem" / "settings.toml";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "editor = \"vi\"\n[Software.ZEM.Ports]\nCOM1 = \"/dev/ttyUSB0\"\n";
    TTomlSettingsStore store(file);
    SaveThroughRegistry(store, 0);
  }
  void TearDown() override { fs::remove_all(root); }

  // Starts a child that saves the two sets in turn, beginning with the one the file does not hold,
  // until it is killed. Returns its pid once it is about to save, or -1.
  pid_t StartSaver(const TSave& save, int first) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      try {
        TTomlSettingsStore store(file);
        store.SetMessageSink([](const std::string&) {});
        if (::write(ready[1], "r", 1) != 1) ::_exit(3);
        for (int set = first;; set ^= 1) save(store, set);
      } catch (...) {
        ::_exit(2);
      }
    }
    ::close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    char byte = 0;
    const bool started = pid > 0 && ::poll(&wait, 1, 10000) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!started && pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    return started ? pid : -1;
  }

  TFigures KillWhileSaving(const TSave& save, int rounds, std::mt19937& random) {
    TFigures figures;
    // A save takes a few milliseconds here (two fsyncs); kills land anywhere in the first few.
    std::uniform_int_distribution<int> delay(0, 15000);
    int onDisk = 0;
    for (int round = 0; round < rounds; ++round) {
      const pid_t pid = StartSaver(save, onDisk ^ 1);
      if (pid < 0) {
        ADD_FAILURE() << "the saving child did not start";
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
          << "the saving child ended on its own, status " << status;
      ++figures.rounds;

      const int set = SetInFile(file);
      if (set == -1) ++figures.mixed;
      if (set == -2) ++figures.unreadable;
      if (set >= 0 && set != onDisk) ++figures.changed;
      if (set >= 0) onDisk = set;
      figures.temporaries += static_cast<int>(TemporariesIn(file.parent_path()).size());
      { TTomlSettingsStore next(file); }
      figures.leftOver += static_cast<int>(TemporariesIn(file.parent_path()).size());
      // A mix is put right, so that the next round starts from one whole set.
      if (set < 0) {
        TTomlSettingsStore store(file);
        SaveThroughRegistry(store, 0);
        onDisk = 0;
      }
    }
    return figures;
  }

  fs::path root;
  fs::path file;
};

void Print(const char* how, const TFigures& figures, unsigned seed) {
  std::cout << "settings_kill how=" << how << " rounds=" << figures.rounds
            << " changed=" << figures.changed << " mixed=" << figures.mixed
            << " unreadable=" << figures.unreadable
            << " temporaries_after_kill=" << figures.temporaries
            << " temporaries_after_next_start=" << figures.leftOver << " seed=" << seed
            << std::endl;
}

TEST_F(SaveKillTest, AKilledSaveLeavesOneWholeSetAndNoTemporaryFileAfterTheNextStart) {
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);

  const TFigures gathered = KillWhileSaving(SaveThroughRegistry, 80, random);
  Print("registry", gathered, seed);
  EXPECT_EQ(gathered.rounds, 80);
  EXPECT_EQ(gathered.mixed, 0) << "seed " << seed;
  EXPECT_EQ(gathered.unreadable, 0) << "seed " << seed;
  EXPECT_EQ(gathered.leftOver, 0) << "seed " << seed;

  // For comparison, value by value: every kill between two values leaves a mix. Not a
  // requirement, just the figure the gathering improves on.
  const TFigures single = KillWhileSaving(SaveValueByValue, 30, random);
  Print("value_by_value", single, seed);
  EXPECT_EQ(single.unreadable, 0);
  EXPECT_EQ(single.leftOver, 0);
}

}  // namespace
