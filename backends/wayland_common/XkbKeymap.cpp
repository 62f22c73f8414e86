#include "backends/wayland_common/XkbKeymap.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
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

namespace {

// The one symbol a key has on a level of a layout; NoKeysym for none or several.
TKeysym SymbolOf(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout,
                 xkb_level_index_t level) {
  const xkb_keysym_t* syms = nullptr;
  const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms);
  return count == 1 ? static_cast<TKeysym>(syms[0]) : NoKeysym;
}

// The modifiers a key sets while it alone is down and the layout is active (the same key may be
// Alt in one layout and AltGr in another).
xkb_mod_mask_t ModifiersOf(xkb_keymap* keymap, int key, xkb_layout_index_t layout) {
  xkb_state* state = xkb_state_new(keymap);
  if (state == nullptr) return 0;
  xkb_state_update_mask(state, 0, 0, 0, 0, 0, layout);
  xkb_state_update_key(state, static_cast<xkb_keycode_t>(key), XKB_KEY_DOWN);
  const xkb_mod_mask_t mods = xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED);
  xkb_state_unref(state);
  return mods;
}

int Cost(const TKeyStroke& stroke) {
  return (stroke.shift ? 1 : 0) + (stroke.level3 ? 2 : 0);
}

}  // namespace

TLayoutKeys::TLayoutKeys(xkb_keymap* keymap, uint32_t layout) {
  if (keymap == nullptr) return;
  const xkb_keycode_t first = xkb_keymap_min_keycode(keymap);
  const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
  // A key with fewer layouts than the keymap falls back to its first one; -1: a key without any.
  const auto groupOf = [&](xkb_keycode_t key) -> int64_t {
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
    if (layouts == 0) return -1;
    return layout < layouts ? layout : 0;
  };

  for (xkb_keycode_t key = first; key <= last && last >= first; ++key) {
    const int64_t group = groupOf(key);
    if (group < 0) continue;
    const TKeysym symbol = SymbolOf(keymap, key, static_cast<xkb_layout_index_t>(group), 0);
    if (symbol == XKB_KEY_Shift_L || symbol == XKB_KEY_Shift_R) {
      shiftKeys_.push_back(static_cast<int>(key));
      if (shiftKey_ == 0 && symbol == XKB_KEY_Shift_L) shiftKey_ = static_cast<int>(key);
    }
    if (symbol == XKB_KEY_ISO_Level3_Shift) level3Keys_.push_back(static_cast<int>(key));
  }
  if (shiftKey_ == 0 && !shiftKeys_.empty()) shiftKey_ = shiftKeys_.front();
  const int rightAlt = static_cast<int>(xkb_keymap_key_by_name(keymap, "RALT"));
  const bool rightAltIsLevel3 =
      std::find(level3Keys_.begin(), level3Keys_.end(), rightAlt) != level3Keys_.end();
  level3Key_ = rightAltIsLevel3 ? rightAlt : level3Keys_.empty() ? 0 : level3Keys_.front();

  // What the levels' modifiers must be to count: exactly what these keys set.
  const auto active =
      static_cast<xkb_layout_index_t>(layout < xkb_keymap_num_layouts(keymap) ? layout : 0);
  const xkb_mod_mask_t shift = shiftKey_ ? ModifiersOf(keymap, shiftKey_, active) : 0;
  xkb_mod_mask_t level3 = level3Key_ ? ModifiersOf(keymap, level3Key_, active) : 0;
  if (level3 == shift) level3 = 0;

  for (xkb_keycode_t key = first; key <= last && last >= first; ++key) {
    const int64_t group = groupOf(key);
    if (group < 0) continue;
    const auto index = static_cast<xkb_layout_index_t>(group);
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, index);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const TKeysym symbol = SymbolOf(keymap, key, index, level);
      if (symbol == NoKeysym) continue;
      xkb_mod_mask_t masks[16];
      const std::size_t count =
          xkb_keymap_key_get_mods_for_level(keymap, key, index, level, masks, std::size(masks));
      for (std::size_t i = 0; i < count; ++i) {
        TKeyStroke stroke{static_cast<int>(key), false, false};
        if (masks[i] == 0) {
        } else if (shift != 0 && masks[i] == shift) {
          stroke.shift = true;
        } else if (level3 != 0 && masks[i] == level3) {
          stroke.level3 = true;
        } else if (shift != 0 && level3 != 0 && masks[i] == (shift | level3)) {
          stroke.shift = stroke.level3 = true;
        } else {
          continue;  // another modifier (Caps Lock, Num Lock, the fifth level, ...)
        }
        auto known = strokes_.find(symbol);
        if (known == strokes_.end()) {
          strokes_.emplace(symbol, stroke);
        } else if (Cost(stroke) < Cost(known->second)) {
          known->second = stroke;
        }
      }
    }
  }
  if (level3 == 0) level3Key_ = 0;
  if (shift == 0) shiftKey_ = 0;
}

TKeyStroke TLayoutKeys::Find(TKeysym keysym) const {
  if (keysym == NoKeysym) return {};
  const auto found = strokes_.find(keysym);
  return found == strokes_.end() ? TKeyStroke{} : found->second;
}

bool TLayoutKeys::IsShift(int keycode) const {
  return std::find(shiftKeys_.begin(), shiftKeys_.end(), keycode) != shiftKeys_.end();
}

bool TLayoutKeys::IsLevel3(int keycode) const {
  return std::find(level3Keys_.begin(), level3Keys_.end(), keycode) != level3Keys_.end();
}

std::vector<TKeyEvent> TLayoutKeys::Events(const TKeyStroke& stroke,
                                           const std::vector<int>& held) const {
  if (!stroke) return {};
  std::vector<TKeyEvent> before, after;
  // Brings one modifier to the state the level needs for the key, and back after it.
  const auto set = [&](bool wanted, int key, bool (TLayoutKeys::*is)(int) const) {
    std::vector<int> down;
    for (int keycode : held)
      if ((this->*is)(keycode)) down.push_back(keycode);
    if (wanted && down.empty()) {
      if (key == 0) return false;
      before.emplace_back(key, true);
      after.emplace(after.begin(), key, false);
    }
    if (!wanted) {
      for (int keycode : down) {
        before.emplace_back(keycode, false);
        after.emplace(after.begin(), keycode, true);
      }
    }
    return true;
  };
  if (!set(stroke.shift, shiftKey_, &TLayoutKeys::IsShift) ||
      !set(stroke.level3, level3Key_, &TLayoutKeys::IsLevel3)) {
    return {};
  }
  std::vector<TKeyEvent> events = std::move(before);
  events.emplace_back(stroke.keycode, true);
  events.emplace_back(stroke.keycode, false);
  events.insert(events.end(), after.begin(), after.end());
  return events;
}

namespace {

void OnKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  static_cast<ISeatKeymapListener*>(data)->KeymapArrived(format, fd, size);
}
void OnEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void OnLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void OnKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OnModifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OnRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

const wl_keyboard_listener kKeymapOnly = {OnKeymap, OnEnter,     OnLeave,
                                          OnKey,    OnModifiers, OnRepeatInfo};

}  // namespace

const wl_keyboard_listener& SeatKeymapListener() {
  return kKeymapOnly;
}

xkb_keymap* ReadSeatKeymap(xkb_context* context, uint32_t format, int fd, uint32_t size) {
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
    close(fd);
    return nullptr;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (text == MAP_FAILED) return nullptr;
  xkb_keymap* keymap = xkb_keymap_new_from_buffer(
      context, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
      XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(text, size);
  return keymap;
}

std::string CharacterName(uint8_t ch) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(Cp1252ToUnicode(ch)));
  const TKeysym keysym = Cp1252ToKeysym(ch);
  char name[64] = "";
  if (keysym != NoKeysym) xkb_keysym_get_name(static_cast<xkb_keysym_t>(keysym), name, sizeof name);
  return std::string(code) + (name[0] ? std::string(" ") + name : std::string());
}
