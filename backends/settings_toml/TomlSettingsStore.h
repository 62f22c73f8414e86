#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "backends/settings_toml/SettingsFile.h"
#include "platform/SettingsStore.h"

// The per-user settings store as a TOML file: a key path is a table path (the key "Software"
// \ "ZEM" is the table [Software.ZEM]), an integer value is a TOML integer and a string value a
// TOML string. Values of other TOML types are reported as TOtherValue with the TOML type's name.
//
// The file is the state: every read outside an update reads it again (the user may edit it while
// the program runs). An update (BeginUpdate … CommitUpdate) reads the file once at its start;
// reads inside it see that document with the update's writes, and a write is checked against it
// and raises at once when it cannot be stored. The commit reads the file again, applies the
// update's writes to it and saves it whole in one atomic replacement, so tables and values that the
// program does not own (the port table [Software.ZEM.Ports], anything the user added, edits made
// meanwhile) are kept. Comments and layout are not kept. When the file changes on disk between that
// read and the save, the commit starts again from the new contents. A write outside an update is
// an update of its own.
//
// The store remembers the last document it read from the file successfully. When a commit finds
// the file damaged (not valid TOML), the damaged file is kept beside it as settings.toml.bad (see
// TSettingsFile::KeepDamagedCopy), the new file starts from that remembered document, and a message
// saying so goes to the message sink. A damaged file reads as if it held nothing. A file that
// cannot be read at all (no permission, a folder or pipe in its place, too large) also reads as
// empty, but a write then refuses, since it would lose what the file holds.
//
// Constructing the store removes temporary files that saves killed halfway left behind (see
// TSettingsFile::RemoveStaleTemporaries).
class TTomlSettingsStore : public ISettingsStore {
 public:
  // Receives messages for the user about what the store did on its own; one line each, no
  // newline at the end.
  using TMessageSink = std::function<void(const std::string&)>;

  explicit TTomlSettingsStore(std::filesystem::path file);
  ~TTomlSettingsStore() override;

  const std::filesystem::path& Path() const { return file_.Path(); }
  // Where messages go; standard error unless replaced.
  void SetMessageSink(TMessageSink sink);

  bool KeyExists(const TKeyPath& key) override;
  // Writes nothing (an empty table carries no value); raises when a level of the path is held by a
  // value that is not a table.
  void CreateKey(const TKeyPath& key) override;
  std::optional<TSettingsValue> ReadValue(const TKeyPath& key, const std::string& name) override;
  void WriteValue(const TKeyPath& key, const std::string& name,
                  const TSettingsValue& value) override;
  void BeginUpdate() override;
  void CommitUpdate() override;

 private:
  struct TState;

  TSettingsFile file_;
  std::unique_ptr<TState> state_;
};
