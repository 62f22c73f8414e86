#include "backends/wayland_common/XkbKeymap.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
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
