#include "backends/settings_toml/TomlSettingsStore.h"

#include <iostream>
#include <optional>
#include <utility>
#include <vector>

#include "backends/settings_toml/TomlText.h"
#include "platform/Exception.h"

namespace {

// How often a write starts again because the file changed under it before giving up.
constexpr int kSaveAttempts = 5;

std::string DottedPath(const TKeyPath& key, std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels && i < key.size(); ++i) {
    if (i > 0) text += '.';
    text += key[i];
  }
  return text;
}

// The table at the key path, or null when a level is missing or is not a table.
const toml::table* FindTable(const toml::table& document, const TKeyPath& key) {
  const toml::table* table = &document;
  for (const std::string& level : key) {
    const toml::node* node = table->get(level);
    table = node != nullptr ? node->as_table() : nullptr;
    if (table == nullptr) return nullptr;
  }
  return table;
}

// The reason why the key path cannot be a table here, or nothing when it can.
std::optional<std::string> BlockedKey(const toml::table& document, const TKeyPath& key) {
  const toml::table* table = &document;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const toml::node* node = table->get(key[i]);
    if (node == nullptr) return std::nullopt;
    table = node->as_table();
    if (table == nullptr) return "[" + DottedPath(key, i + 1) + "] is a value, not a table";
  }
  return std::nullopt;
}

// The table at the key path, created where missing. The path must not be blocked.
toml::table& MakeTable(toml::table& document, const TKeyPath& key) {
  toml::table* table = &document;
  for (const std::string& level : key) {
    table = table->insert(level, toml::table{}).first->second.as_table();
  }
  return *table;
}

const char* TypeName(toml::node_type type) {
  switch (type) {
    case toml::node_type::table:
      return "table";
    case toml::node_type::array:
      return "array";
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::date:
      return "date";
    case toml::node_type::time:
      return "time";
    case toml::node_type::date_time:
      return "date-time";
    case toml::node_type::none:
      break;
  }
  return "none";
}

TSettingsValue ToSettingsValue(const toml::node& node) {
  if (const auto* integer = node.as_integer()) return integer->get();
  if (const auto* text = node.as_string()) return text->get();
  return TOtherValue{TypeName(node.type())};
}

// Why this value cannot be stored, or nothing when it can.
std::optional<std::string> UnstorableValue(const TKeyPath& key, const std::string& name,
                                           const TSettingsValue& value) {
  for (const std::string& level : key) {
    if (!IsValidUtf8(level)) return "a key name is not valid UTF-8 text";
  }
  if (!IsValidUtf8(name)) return "a value name is not valid UTF-8 text";
  if (const auto* text = std::get_if<std::string>(&value); text != nullptr && !IsValidUtf8(*text)) {
    return "the text of '" + name + "' is not valid UTF-8";
  }
  if (const auto* other = std::get_if<TOtherValue>(&value)) {
    return "a value of type " + other->typeName + " cannot be written";
  }
  return std::nullopt;
}

// Sets the value in the document. The existing entry may be any plain value, but never a table or
// an array of tables: those are keys of their own in registry terms, and replacing them would lose
// them.
// Nothing in the document changes when the value is refused.
void SetValue(toml::table& document, const TKeyPath& key, const std::string& name,
              const TSettingsValue& value, const TSettingsFile& file) {
  if (const std::optional<std::string> blocked = BlockedKey(document, key)) {
    throw Exception(file.SaveError(*blocked));
  }
  if (const toml::table* existingTable = FindTable(document, key)) {
    if (const toml::node* existing = existingTable->get(name)) {
      if (existing->is_table() ||
          (existing->is_array() && existing->as_array()->is_array_of_tables())) {
        throw Exception(file.SaveError("'" + name + "' in [" + DottedPath(key, key.size()) +
                                       "] is a table, not a value"));
      }
    }
  }
  toml::table& table = MakeTable(document, key);
  if (const auto* integer = std::get_if<int64_t>(&value)) {
    table.insert_or_assign(name, *integer);
  } else {
    table.insert_or_assign(name, std::get<std::string>(value));
  }
}

}  // namespace

struct TTomlSettingsStore::TState {
  struct TWrite {
    TKeyPath key;
    std::string name;
    TSettingsValue value;
  };

  // The document in the file, or nothing when it is missing, unreadable or damaged. A document
  // read is remembered as the last good one.
  std::optional<toml::table> Parse(const TFileSnapshot& snapshot) {
    if (snapshot.state != TFileSnapshot::TState::Present) return std::nullopt;
    std::optional<toml::table> parsed = ParseSettings(snapshot.content);
    if (parsed) lastGood = *parsed;
    return parsed;
  }

  // The document that reads answer from: the update's, or the file's as it is now (kept in
  // holder). Null when there is none.
  const toml::table* View(const TSettingsFile& file, std::optional<toml::table>& holder) {
    if (updating) return &document;
    holder = Parse(file.Read());
    return holder ? &*holder : nullptr;
  }

  TMessageSink messageSink = [](const std::string& message) { std::cerr << message << std::endl; };
  // The last document read from the file or saved to it.
  std::optional<toml::table> lastGood;

  bool updating = false;
  toml::table document;    // as the update sees it: the file at its start, with its writes
  std::string unreadable;  // why the file could not be read at the start of the update
  std::vector<TWrite> writes;
};

TTomlSettingsStore::TTomlSettingsStore(std::filesystem::path file)
    : file_(std::move(file)), state_(std::make_unique<TState>()) {
  file_.RemoveStaleTemporaries();
}

TTomlSettingsStore::~TTomlSettingsStore() = default;

void TTomlSettingsStore::SetMessageSink(TMessageSink sink) {
  state_->messageSink = std::move(sink);
}

bool TTomlSettingsStore::KeyExists(const TKeyPath& key) {
  std::optional<toml::table> holder;
  const toml::table* document = state_->View(file_, holder);
  return document != nullptr && FindTable(*document, key) != nullptr;
}

void TTomlSettingsStore::CreateKey(const TKeyPath& key) {
  std::optional<toml::table> holder;
  const toml::table* document = state_->View(file_, holder);
  if (document == nullptr) return;
  if (const std::optional<std::string> blocked = BlockedKey(*document, key)) {
    throw Exception("Cannot create the key [" + DottedPath(key, key.size()) + "] in " +
                    file_.Path().string() + ": " + *blocked);
  }
}

std::optional<TSettingsValue> TTomlSettingsStore::ReadValue(const TKeyPath& key,
                                                            const std::string& name) {
  std::optional<toml::table> holder;
  const toml::table* document = state_->View(file_, holder);
  if (document == nullptr) return std::nullopt;
  const toml::table* table = FindTable(*document, key);
  const toml::node* node = table != nullptr ? table->get(name) : nullptr;
  if (node == nullptr) return std::nullopt;
  return ToSettingsValue(*node);
}

void TTomlSettingsStore::WriteValue(const TKeyPath& key, const std::string& name,
                                    const TSettingsValue& value) {
  if (const std::optional<std::string> problem = UnstorableValue(key, name, value)) {
    throw Exception(file_.SaveError(*problem));
  }
  if (!state_->updating) {
    // A write of its own: an update holding just this write.
    BeginUpdate();
    try {
      WriteValue(key, name, value);
    } catch (const std::exception&) {
      state_->updating = false;
      state_->writes.clear();
      throw;
    }
    CommitUpdate();
    return;
  }
  if (!state_->unreadable.empty()) throw Exception(file_.SaveError(state_->unreadable));
  SetValue(state_->document, key, name, value, file_);
  state_->writes.push_back({key, name, value});
}

void TTomlSettingsStore::BeginUpdate() {
  TState& state = *state_;
  if (state.updating) return;
  state.updating = true;
  state.writes.clear();
  state.unreadable.clear();
  state.document = toml::table{};

  const TFileSnapshot snapshot = file_.Read();
  if (snapshot.state == TFileSnapshot::TState::Unreadable) {
    state.unreadable = snapshot.problem;
  } else if (std::optional<toml::table> parsed = state.Parse(snapshot)) {
    state.document = std::move(*parsed);
  } else if (snapshot.state == TFileSnapshot::TState::Present && state.lastGood) {
    state.document = *state.lastGood;  // damaged: the commit will start from this one too
  }
}

void TTomlSettingsStore::CommitUpdate() {
  TState& state = *state_;
  if (!state.updating) return;
  state.updating = false;
  std::vector<TState::TWrite> writes;
  writes.swap(state.writes);
  state.document = toml::table{};
  if (writes.empty()) return;

  for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
    const TFileSnapshot snapshot = file_.Read();
    if (snapshot.state == TFileSnapshot::TState::Unreadable) {
      throw Exception(file_.SaveError(snapshot.problem));
    }
    toml::table document;
    std::string message;
    if (std::optional<toml::table> parsed = state.Parse(snapshot)) {
      document = std::move(*parsed);
    } else if (snapshot.state == TFileSnapshot::TState::Present) {
      const std::filesystem::path copy = file_.KeepDamagedCopy(snapshot.content);
      message = "ZEM: the settings file " + file_.Path().string() +
                " is damaged (not valid TOML); it is kept as " + copy.string() + ". ";
      if (state.lastGood) {
        document = *state.lastGood;
        message +=
            "The settings were saved from the copy of the file read earlier, with the new "
            "values.";
      } else {
        message += "No good copy of it had been read, so the new file holds only the new values.";
      }
    }
    for (const TState::TWrite& write : writes) {
      SetValue(document, write.key, write.name, write.value, file_);
    }

    std::string text;
    try {
      text = FormatSettings(document);
    } catch (const Exception& error) {
      throw Exception(file_.SaveError(error.Message()));
    }
    if (file_.ReplaceUnlessChanged(text, snapshot)) {
      state.lastGood = std::move(document);
      if (!message.empty()) state.messageSink(message);
      return;
    }
  }
  throw Exception(file_.SaveError("the file kept changing while it was being saved"));
}
