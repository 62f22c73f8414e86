// The settings file as ZEM reads it: the text parser, the writer's promise that what it writes
// reads back the same, and the store with the registry on top reading the window's eleven values
// from a file holding the input.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "backends/settings_toml/TomlSettingsStore.h"
#include "backends/settings_toml/TomlText.h"
#include "classlib/Registry.h"
#include "platform/Exception.h"

namespace {

namespace fs = std::filesystem;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// A folder of this process's own under the temporary folder (TMPDIR; scripts/fuzz.sh gives each
// run one of its own and removes it afterwards, since libFuzzer ends without running destructors).
const fs::path& Folder() {
  static const fs::path folder = [] {
    fs::path made = fs::temp_directory_path() / ("zem-fuzz-settings-" + std::to_string(getpid()));
    fs::create_directories(made);
    return made;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Parsing, and writing back: the writer either refuses or writes text that reads back as the
  // same document.
  if (const std::optional<toml::table> document = ParseSettings(text)) {
    try {
      const std::string written = FormatSettings(*document);
      const std::optional<toml::table> again = ParseSettings(written);
      Check(again.has_value(), "written settings parse");
      Check(*again == *document, "written settings read back the same");
    } catch (const Exception&) {
      // refused: the caller keeps the old file
    }
  }

  // The store's read path, as the window's start-up takes it.
  const fs::path file = Folder() / "settings.toml";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  TTomlSettingsStore store(file);
  store.SetMessageSink([](const std::string&) {});
  TRegistry registry(store);
  try {
    if (registry.OpenKey("Software", false) && registry.OpenKey("ZEM", false)) {
      for (const char* name :
           {"COM", "ClientWidth", "ClientHeight", "Left", "Top", "Mouse down", "Full screen",
            "Relative movement", "Use keyboard", "Map Fn to Alt"}) {
        try {
          registry.ReadInteger(name);
        } catch (const Exception&) {
        }
      }
      try {
        registry.ReadString("Orientation");
      } catch (const Exception&) {
      }
    }
    store.KeyExists({"Software", "ZEM", "Ports"});
    for (const char* port : {"COM1", "COM2", "COM3", "COM4"}) {
      store.ReadValue({"Software", "ZEM", "Ports"}, port);
    }
  } catch (const Exception&) {
    // a key path held by a value that is not a table: reported, not a crash
  }
  return 0;
}
