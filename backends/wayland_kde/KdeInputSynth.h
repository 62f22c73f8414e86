#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backends/wayland_common/WaylandConnection.h"
#include "backends/wayland_common/XkbKeymap.h"
#include "backends/wayland_kde/KdeActiveLayout.h"
#include "backends/x11/X11Keymap.h"
#include "platform/InputSynth.h"

struct org_kde_kwin_fake_input;
struct wl_keyboard;
struct xkb_context;
struct xkb_keymap;

// Synthesised pointer and keyboard input on KWin through its fake input protocol: absolute motion
// in the layout's coordinates, relative motion, buttons, and keys as evdev codes of the
// compositor's own keymap, which this synthesiser reads from the seat and follows when it changes.
// Of a keymap with several layouts it uses the one the user has active, as KWin types the keys.
// A character on the third or fourth level of the layout is typed with AltGr (and Shift). KWin
// offers no way to type a key its keymap lacks: a character missing from the user's layout is
// not typed, and the report says which (never a wrong character in its place). No call raises once
// it is made; after the compositor is gone the calls do nothing.
class TKdeInputSynth : public IInputSynth, public ISeatKeymapListener {
 public:
  using TReport = std::function<void(const std::string&)>;

  // Raises Exception when the compositor does not offer fake input with keys (version 4) to this
  // program or sends no keymap. report tells the user about characters that cannot be typed; by
  // default it writes to standard error. layout tells which layout is active, asked before every
  // key and character (it outlives this); without it, the first.
  explicit TKdeInputSynth(TWaylandConnection& connection, TReport report = {},
                          IActiveLayout* layout = nullptr);
  // Releases what is still pressed.
  ~TKdeInputSynth() override;

  TKdeInputSynth(const TKdeInputSynth&) = delete;
  TKdeInputSynth& operator=(const TKdeInputSynth&) = delete;

  void SetCursorPos(int32_t x, int32_t y) override;
  void mouse_event(uint32_t flags, int32_t dx, int32_t dy) override;
  void keybd_event(uint8_t vk, uint32_t flags) override;
  int16_t VkKeyScanA(uint8_t ch) override;
  void TypeCharacter(uint8_t ch) override;

  // Releases every key and button this synthesiser holds down.
  void ReleaseAll();

  // The seat's keymap has arrived or changed (XKB text in fd).
  void KeymapArrived(uint32_t format, int fd, uint32_t size) override;

 private:
  void Button(uint32_t button, bool down);
  void Key(int keycode, bool down);
  // Makes the lookups answer for the active layout.
  void FollowLayout();
  void ReadLayout(uint32_t index);

  TWaylandConnection& connection_;
  TReport report_;
  org_kde_kwin_fake_input* fake_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  xkb_context* context_ = nullptr;
  IActiveLayout* activeLayout_ = nullptr;
  xkb_keymap* keymap_ = nullptr;       // the compositor's keymap, every layout
  uint32_t layout_ = 0;                // the layout of it the lookups answer for
  TX11Keymap keys_;                    // that layout, XKB keycodes
  TLayoutKeys levels_;                 // the same, every level a character may be typed on
  std::vector<int> keysDown_;          // keycodes, XKB numbering
  std::vector<uint32_t> buttonsDown_;  // evdev button codes
  std::vector<uint8_t> reported_;      // characters already reported as not typable
};

// The fake input global, as far as this backend needs it (version 4: keys).
const wl_interface& KdeFakeInputInterface();
