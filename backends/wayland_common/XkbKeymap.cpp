#include "backends/wayland_common/XkbKeymap.h"

#include <xkbcommon/xkbcommon.h>

#include <vector>

TX11Keymap CoreKeymapOf(xkb_keymap* keymap, uint32_t layout) {
  if (keymap == nullptr) return {};
  const xkb_keycode_t first = xkb_keymap_min_keycode(keymap);
  const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
  if (last < first) return {};
  std::vector<TKeysym> keysyms;
  keysyms.reserve(std::size_t{last - first + 1} * 2);
  for (xkb_keycode_t key = first; key <= last; ++key) {
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
    // A key with fewer layouts than the keymap falls back to its first one.
    const xkb_layout_index_t group = layout < layouts ? layout : 0;
    for (xkb_level_index_t level = 0; level < 2; ++level) {
      const xkb_keysym_t* syms = nullptr;
      const int count =
          layouts == 0 ? 0 : xkb_keymap_key_get_syms_by_level(keymap, key, group, level, &syms);
      keysyms.push_back(count > 0 ? static_cast<TKeysym>(syms[0]) : NoKeysym);
    }
  }
  return TX11Keymap(static_cast<int>(first), 2, std::move(keysyms));
}
