#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/SettingsStore.h"

// The settings store on the real per-user registry: the store's root is HKEY_CURRENT_USER (or
// another key below it, for tests). Integers from -2^31 to 2^32-1 are REG_DWORD, wider ones
// REG_QWORD; strings are REG_SZ with their terminating zero; every other type reads as TOtherValue.
//
// An update reaches the registry all or nothing by a write order, not a registry transaction
// (the Kernel Transaction Manager is deprecated, and Wine has no working one): CommitUpdate first
// writes the whole set to a journal key (Software\ZEM.journal), marks the journal
// complete as its last write, then copies the set to its keys and deletes the journal. A journal
// found complete at the next start is copied again; an incomplete one is deleted. So a program
// killed at any point of a save leaves the old set or, after the next start, the new one.
class TRegistrySettingsStore : public ISettingsStore {
 public:
  // rootPath: the store's root below HKEY_CURRENT_USER, empty for HKEY_CURRENT_USER itself;
  // journalPath: the journal key below HKEY_CURRENT_USER. Finishes or discards a journal that an
  // earlier run left.
  explicit TRegistrySettingsStore(std::string rootPath = "",
                                  std::string journalPath = "Software\\ZEM.journal");

  bool KeyExists(const TKeyPath& key) override;
  void CreateKey(const TKeyPath& key) override;
  std::optional<TSettingsValue> ReadValue(const TKeyPath& key, const std::string& name) override;
  void WriteValue(const TKeyPath& key, const std::string& name,
                  const TSettingsValue& value) override;
  void BeginUpdate() override;
  void CommitUpdate() override;

  const std::string& JournalPath() const { return journal_; }
  // Finishes a complete journal, deletes an incomplete one (the constructor does this).
  void Recover();

 private:
  std::string SubKey(const TKeyPath& key) const;
  void Store(const std::string& subKey, const std::string& name, const TSettingsValue& value);

  std::string root_;
  std::string journal_;
  bool updating_ = false;
  // The update's writes, in order: (key path, value name) -> value.
  std::map<std::pair<std::string, std::string>, TSettingsValue> pending_;
};
