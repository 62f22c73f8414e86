#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "platform/SettingsStore.h"

// A settings store held in memory. It records the order of writes, and a test can make it refuse
// everything, one value name, or every write from a given value name on. Writes inside an update
// wait in pending until it is committed; saves counts the commits that changed the stored values.
class TMemorySettingsStore : public ISettingsStore {
 public:
  static constexpr const char* RefusedMessage = "Cannot save settings to memory: refused";
  static constexpr const char* FailedSaveMessage =
      "Cannot save settings to memory: the file is read-only";

  std::map<std::pair<TKeyPath, std::string>, TSettingsValue> values;
  std::map<std::pair<TKeyPath, std::string>, TSettingsValue> pending;
  std::set<TKeyPath> keys;
  std::vector<std::string> writeOrder;
  std::string refuseFrom;  // the first value name whose write fails, and every write after it
  std::string refuseName;  // a write of this value name fails
  bool refuseAll = false;  // every write and every new key fails
  bool refusing = false;
  int begins = 0;
  bool updating = false;
  int saves = 0;
  bool failSave = false;  // a commit that has something to save fails, storing nothing

  bool KeyExists(const TKeyPath& key) override { return keys.count(key) > 0; }
  void CreateKey(const TKeyPath& key) override {
    if (refuseAll) throw Exception(RefusedMessage);
    for (std::size_t n = 1; n <= key.size(); ++n)
      keys.insert(TKeyPath(key.begin(), key.begin() + n));
  }
  std::optional<TSettingsValue> ReadValue(const TKeyPath& key, const std::string& name) override {
    if (const auto found = pending.find({key, name}); found != pending.end()) return found->second;
    const auto found = values.find({key, name});
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  void WriteValue(const TKeyPath& key, const std::string& name,
                  const TSettingsValue& value) override {
    if (!refuseFrom.empty() && name == refuseFrom) refusing = true;
    if (refusing || refuseAll || name == refuseName) throw Exception(RefusedMessage);
    CreateKey(key);
    (updating ? pending : values)[{key, name}] = value;
    if (!updating) ++saves;
    writeOrder.push_back(name);
  }
  void BeginUpdate() override {
    ++begins;
    updating = true;
  }
  void CommitUpdate() override {
    updating = false;
    if (pending.empty()) return;
    if (failSave) {
      pending.clear();
      throw Exception(FailedSaveMessage);
    }
    for (auto& [where, value] : pending) values[where] = std::move(value);
    pending.clear();
    ++saves;
  }

  // Test helpers for the program's own key.
  void Set(const std::string& name, TSettingsValue value) {
    CreateKey({"Software", "ZEM"});
    values[{{"Software", "ZEM"}, name}] = std::move(value);
  }
  std::optional<TSettingsValue> Get(const std::string& name) {
    return ReadValue({"Software", "ZEM"}, name);
  }
};
