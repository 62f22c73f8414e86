#include "backends/wayland_wlr/VirtualKeymap.h"

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <utility>
#include <vector>

#include "backends/x11/KeysymTables.h"
#include "platform/InputSynth.h"

namespace {

constexpr int kMinKeycode = 8;
constexpr int kFirstKey = 9;  // keycode 8 is the wire's key 0, which the wire does not use
constexpr int kMaxKeycode = 255;

// The shifted symbol of a US layout's key, from its unshifted one; NoKeysym when Shift changes
// nothing.
TKeysym UsShifted(TKeysym unshifted) {
  static constexpr std::array<std::pair<char, char>, 21> kPairs = {{
      {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'},  {'6', '^'}, {'7', '&'},
      {'8', '*'}, {'9', '('}, {'0', ')'}, {';', ':'}, {'=', '+'},  {',', '<'}, {'-', '_'},
      {'.', '>'}, {'/', '?'}, {'`', '~'}, {'[', '{'}, {'\\', '|'}, {']', '}'}, {'\'', '"'},
  }};
  if (unshifted >= 'a' && unshifted <= 'z') return unshifted - 'a' + 'A';
  for (const auto& [plain, shifted] : kPairs) {
    if (unshifted == static_cast<TKeysym>(plain)) return static_cast<TKeysym>(shifted);
  }
  return NoKeysym;
}

std::string KeysymName(TKeysym keysym) {
  char name[64];
  if (xkb_keysym_get_name(static_cast<xkb_keysym_t>(keysym), name, sizeof name) <= 0) return "";
  return name;
}

std::string KeyName(int keycode) {
  return "<K" + std::to_string(keycode) + ">";
}

// The XKB text of the rows: keycodes, the usual types and actions, the symbols and the modifiers.
std::string KeymapText(const std::vector<std::vector<TKeysym>>& rows) {
  std::string keycodes, symbols, modifiers;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int keycode = kFirstKey + static_cast<int>(i);
    keycodes += "    " + KeyName(keycode) + " = " + std::to_string(keycode) + ";\n";
    std::string levels;
    for (TKeysym keysym : rows[i]) {
      if (keysym == NoKeysym) continue;
      levels += (levels.empty() ? "" : ", ") + KeysymName(keysym);
    }
    symbols += "    key " + KeyName(keycode) + " { [ " + levels + " ] };\n";
    const TKeysym first = rows[i][0];
    const char* modifier = nullptr;
    if (first == XKB_KEY_Shift_L || first == XKB_KEY_Shift_R) modifier = "Shift";
    if (first == XKB_KEY_Control_L || first == XKB_KEY_Control_R) modifier = "Control";
    if (first == XKB_KEY_Alt_L || first == XKB_KEY_Alt_R) modifier = "Mod1";
    if (first == XKB_KEY_Num_Lock) modifier = "Mod2";
    if (first == XKB_KEY_Super_L || first == XKB_KEY_Super_R) modifier = "Mod4";
    if (modifier != nullptr) {
      modifiers += "    modifier_map " + std::string(modifier) + " { " + KeyName(keycode) + " };\n";
    }
  }
  return "xkb_keymap {\n"
         "  xkb_keycodes \"zem\" {\n    minimum = " +
         std::to_string(kMinKeycode) + ";\n    maximum = " + std::to_string(kMaxKeycode) + ";\n" +
         keycodes +
         "  };\n"
         "  xkb_types \"zem\" { include \"complete\" };\n"
         "  xkb_compat \"zem\" { include \"complete\" };\n"
         "  xkb_symbols \"zem\" {\n" +
         symbols + modifiers +
         "  };\n"
         "};\n";
}

}  // namespace

int KeycodeOfCharacter(const TX11Keymap& keys, uint8_t ch) {
  const TKeysym named = Cp1252ToKeysym(ch);
  if (named == NoKeysym) return 0;
  const int16_t scan = ScanCharacter(keys, ch);
  if (scan != -1) return KeycodeOfVirtualKey(keys, static_cast<uint8_t>(scan & 0xFF));
  return keys.KeycodeOf(named);
}

TVirtualKeymap BuildVirtualKeymap() {
  std::vector<std::vector<TKeysym>> rows;
  auto model = [&rows] {
    std::vector<TKeysym> flat;
    for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
    return TX11Keymap(kFirstKey, 2, flat);
  };
  auto holds = [&rows](TKeysym keysym) {
    for (const auto& row : rows) {
      if (row[0] == keysym) return true;
    }
    return false;
  };
  for (int vk = 1; vk <= 0xFF; ++vk) {
    const TKeysym keysym = VirtualKeyToKeysym(static_cast<uint8_t>(vk));
    if (keysym == NoKeysym || holds(keysym)) continue;
    rows.push_back({keysym, UsShifted(keysym)});
  }
  // Every character the first part cannot type gets a key of its own.
  const TX11Keymap layout = model();
  for (int ch = 1; ch <= 0xFF; ++ch) {
    const TKeysym keysym = Cp1252ToKeysym(static_cast<uint8_t>(ch));
    if (keysym == NoKeysym || ScanCharacter(layout, static_cast<uint8_t>(ch)) != -1) continue;
    if (holds(keysym)) continue;
    if (kFirstKey + static_cast<int>(rows.size()) > kMaxKeycode) break;
    rows.push_back({keysym, keysym});
  }
  return {model(), KeymapText(rows)};
}
