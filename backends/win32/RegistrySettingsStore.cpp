/*
 * Keeps settings values in the per-user registry, one registry key per key path below the store's
 * root. ToRaw and FromRaw convert values between the settings variant and registry types and
 * bytes. Outside an update, WriteValue writes straight to the registry. Between BeginUpdate and
 * CommitUpdate, writes collect in pending_ and reads see them first. CommitUpdate writes the set
 * to a journal key and then calls Recover, which copies it to its targets; the constructor runs
 * Recover too, so a journal an earlier run left behind is finished or dropped.
 */
#include "backends/win32/RegistrySettingsStore.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Exception.h"
// Last: see Win32.h.
#include "backends/win32/Win32.h"

namespace {

// A value as the registry holds it: its type and its bytes.
struct TRawValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Example: -1 becomes the REG_DWORD bytes FF FF FF FF; 5,000,000,000 is outside the DWORD range
// and becomes a REG_QWORD.
TRawValue ToRaw(const TSettingsValue& value) {
  TRawValue raw;
  if (const auto* number = std::get_if<int64_t>(&value)) {
    if (*number >= INT32_MIN && *number <= int64_t{UINT32_MAX}) {
      const auto dword = static_cast<DWORD>(static_cast<uint32_t>(*number));
      raw.type = REG_DWORD;
      raw.data.assign(reinterpret_cast<const BYTE*>(&dword),
                      reinterpret_cast<const BYTE*>(&dword) + sizeof dword);
    } else {
      raw.type = REG_QWORD;
      raw.data.assign(reinterpret_cast<const BYTE*>(number),
                      reinterpret_cast<const BYTE*>(number) + sizeof *number);
    }
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    // The terminating zero is appended so the stored bytes include it; "ab" becomes three wchar_t,
    // six bytes on Windows.
    const std::wstring wide = Widen(*text) + L'\0';
    raw.type = REG_SZ;
    raw.data.assign(reinterpret_cast<const BYTE*>(wide.data()),
                    reinterpret_cast<const BYTE*>(wide.data() + wide.size()));
  } else {
    // Any other alternative throws, so a TOtherValue is never written.
    throw Exception("A value of type " + std::get<TOtherValue>(value).typeName +
                    " cannot be stored in the registry.");
  }
  return raw;
}

std::string TypeName(DWORD type) {
  switch (type) {
    case REG_BINARY:
      return "REG_BINARY";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case REG_NONE:
      return "REG_NONE";
    default:
      return "registry type " + std::to_string(type);
  }
}

// DWORD and QWORD are read only at their exact sizes. Any other size, and any type without a case,
// becomes a TOtherValue named by TypeName.
TSettingsValue FromRaw(const TRawValue& raw) {
  switch (raw.type) {
    case REG_DWORD:
      if (raw.data.size() == 4) {
        uint32_t dword;
        std::memcpy(&dword, raw.data.data(), 4);
        return int64_t{dword};
      }
      break;
    case REG_QWORD:
      if (raw.data.size() == 8) {
        int64_t qword;
        std::memcpy(&qword, raw.data.data(), 8);
        return qword;
      }
      break;
    case REG_SZ:
    case REG_EXPAND_SZ: {
      // Integer division drops an odd trailing byte.
      std::wstring wide(raw.data.size() / sizeof(wchar_t), L'\0');
      std::memcpy(wide.data(), raw.data.data(), wide.size() * sizeof(wchar_t));
      // Stored with its terminating zero, or without one by another program.
      while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
      return Narrow(wide);
    }
    default:
      break;
  }
  return TOtherValue{TypeName(raw.type)};
}

// An open registry key that closes itself.
class TKey {
 public:
  TKey() = default;
  ~TKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;

  // Opens (or with create, creates) a key below HKEY_CURRENT_USER; the error code, 0 on success.
  LSTATUS Open(const std::string& path, bool create, REGSAM access = KEY_READ | KEY_WRITE) {
    const std::wstring wide = Widen(path);
    if (create) {
      return RegCreateKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             access, nullptr, &key_, nullptr);
    }
    return RegOpenKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, access, &key_);
  }
  HKEY Get() const { return key_; }

  // Two queries: the first gets the size, the second the bytes, and the size the second reports
  // trims the buffer. A missing value or any error gives nullopt.
  std::optional<TRawValue> Read(const std::string& name) const {
    const std::wstring wide = Widen(name);
    TRawValue raw;
    DWORD size = 0;
    if (RegQueryValueExW(key_, wide.c_str(), nullptr, &raw.type, nullptr, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    raw.data.resize(size);
    if (RegQueryValueExW(key_, wide.c_str(), nullptr, &raw.type, raw.data.data(), &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    raw.data.resize(size);
    return raw;
  }

  LSTATUS Write(const std::string& name, const TRawValue& raw) {
    return RegSetValueExW(key_, Widen(name).c_str(), 0, raw.type, raw.data.data(),
                          static_cast<DWORD>(raw.data.size()));
  }

 private:
  HKEY key_ = nullptr;
};

// An empty side is skipped, so Join("", "Software") gives "Software" with no leading backslash.
std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "\\" + b;
}

TRawValue Text(const std::string& text) {
  return ToRaw(TSettingsValue{text});
}

// RegDeleteTreeW clears subkeys and values, and RegDeleteKeyW removes the key itself. Results are
// ignored, so deleting a journal that does not exist is harmless.
void DeleteTree(const std::string& path) {
  RegDeleteTreeW(HKEY_CURRENT_USER, Widen(path).c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, Widen(path).c_str());
}

std::string Describe(LSTATUS status) {
  return std::to_string(status);
}

}  // namespace

// A failing Recover must not stop construction.
TRegistrySettingsStore::TRegistrySettingsStore(std::string rootPath, std::string journalPath)
    : root_(std::move(rootPath)), journal_(std::move(journalPath)) {
  try {
    Recover();
  } catch (const Exception&) {
    // The journal stays; the next save or start tries again.
  }
}

// Root "Software\Test" and path {"A", "B"} give "Software\Test\A\B".
std::string TRegistrySettingsStore::SubKey(const TKeyPath& key) const {
  std::string path = root_;
  for (const std::string& part : key) path = Join(path, part);
  return path;
}

bool TRegistrySettingsStore::KeyExists(const TKeyPath& key) {
  TKey k;
  return k.Open(SubKey(key), false, KEY_READ) == ERROR_SUCCESS;
}

void TRegistrySettingsStore::CreateKey(const TKeyPath& key) {
  TKey k;
  const LSTATUS status = k.Open(SubKey(key), true);
  if (status != ERROR_SUCCESS) {
    throw Exception("Cannot create the registry key HKEY_CURRENT_USER\\" + SubKey(key) + ": " +
                    Describe(status));
  }
}

// During an update, a pending write to the same key path and name wins over the registry.
std::optional<TSettingsValue> TRegistrySettingsStore::ReadValue(const TKeyPath& key,
                                                                const std::string& name) {
  const std::string path = SubKey(key);
  if (updating_) {
    const auto found = pending_.find({path, name});
    if (found != pending_.end()) return found->second;
  }
  TKey k;
  if (k.Open(path, false, KEY_READ) != ERROR_SUCCESS) return std::nullopt;
  const auto raw = k.Read(name);
  if (!raw) return std::nullopt;
  return FromRaw(*raw);
}

void TRegistrySettingsStore::Store(const std::string& subKey, const std::string& name,
                                   const TSettingsValue& value) {
  const TRawValue raw = ToRaw(value);
  TKey k;
  LSTATUS status = k.Open(subKey, true);
  if (status == ERROR_SUCCESS) status = k.Write(name, raw);
  if (status != ERROR_SUCCESS) {
    throw Exception("Cannot write \"" + name + "\" to HKEY_CURRENT_USER\\" + subKey + ": " +
                    Describe(status));
  }
}

void TRegistrySettingsStore::WriteValue(const TKeyPath& key, const std::string& name,
                                        const TSettingsValue& value) {
  if (!updating_) {
    Store(SubKey(key), name, value);
    return;
  }
  // A later write to the same key path and name replaces the earlier one.
  ToRaw(value);  // a value the registry cannot hold is refused now, not at the commit
  pending_[{SubKey(key), name}] = value;
}

// A nested BeginUpdate does nothing and keeps the writes already collected.
void TRegistrySettingsStore::BeginUpdate() {
  if (updating_) return;
  updating_ = true;
  pending_.clear();
}

// The update ends and its writes leave pending_ before anything is written, so a throw leaves no
// update open.
void TRegistrySettingsStore::CommitUpdate() {
  if (!updating_) return;
  updating_ = false;
  auto writes = std::move(pending_);
  pending_.clear();
  if (writes.empty()) return;

  // 1. The whole set goes to a fresh journal; its mark of completeness is its last write.
  DeleteTree(journal_);
  {
    TKey journal;
    LSTATUS status = journal.Open(journal_, true);
    int index = 0;
    // Entries are subkeys 0, 1, 2 and so on, each holding Key, Name and Value, in the map's order:
    // by key path, then by name.
    for (const auto& [where, value] : writes) {
      if (status != ERROR_SUCCESS) break;
      TKey entry;
      status = entry.Open(Join(journal_, std::to_string(index++)), true);
      if (status == ERROR_SUCCESS) status = entry.Write("Key", Text(where.first));
      if (status == ERROR_SUCCESS) status = entry.Write("Name", Text(where.second));
      if (status == ERROR_SUCCESS) status = entry.Write("Value", ToRaw(value));
    }
    if (status == ERROR_SUCCESS)
      status = journal.Write("Complete", ToRaw(TSettingsValue{int64_t{1}}));
    // The flush gets the complete journal to disk before any target is touched.
    if (status == ERROR_SUCCESS) status = RegFlushKey(journal.Get());
    // A partial journal is removed so that it is never replayed.
    if (status != ERROR_SUCCESS) {
      DeleteTree(journal_);
      throw Exception("Cannot save settings to HKEY_CURRENT_USER\\" + journal_ + ": " +
                      Describe(status));
    }
  }
  // 2. The set goes to its keys; 3. the journal goes.
  Recover();
}

// Replays entries from index 0 up to the first missing one. Entries with a missing part or
// non-text Key or Name are skipped. A failed write does not stop the others, and only the first
// failure is reported.
void TRegistrySettingsStore::Recover() {
  TKey journal;
  if (journal.Open(journal_, false) != ERROR_SUCCESS) return;
  if (!journal.Read("Complete")) {
    DeleteTree(journal_);  // a save that never finished: the old set stands
    return;
  }
  std::string failed;
  for (int index = 0;; ++index) {
    TKey entry;
    if (entry.Open(Join(journal_, std::to_string(index)), false, KEY_READ) != ERROR_SUCCESS) break;
    const auto key = entry.Read("Key");
    const auto name = entry.Read("Name");
    const auto value = entry.Read("Value");
    if (!key || !name || !value) continue;
    const TSettingsValue keyText = FromRaw(*key);
    const TSettingsValue nameText = FromRaw(*name);
    if (!std::holds_alternative<std::string>(keyText) ||
        !std::holds_alternative<std::string>(nameText)) {
      continue;
    }
    const std::string& keyPath = std::get<std::string>(keyText);
    const std::string& valueName = std::get<std::string>(nameText);
    TKey target;
    LSTATUS status = target.Open(keyPath, true);
    if (status == ERROR_SUCCESS) status = target.Write(valueName, *value);
    if (status != ERROR_SUCCESS && failed.empty()) {
      failed = "Cannot write \"" + valueName + "\" to HKEY_CURRENT_USER\\" + keyPath + ": " +
               Describe(status);
    }
  }
  // A set that could not be copied stays in the journal for the next start.
  if (!failed.empty()) throw Exception(failed);
  DeleteTree(journal_);
}
