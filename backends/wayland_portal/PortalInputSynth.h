#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backends/wayland_common/WaylandConnection.h"
#include "backends/wayland_common/XkbKeymap.h"
#include "backends/wayland_portal/RemoteSession.h"
#include "backends/x11/X11Keymap.h"
#include "platform/InputSynth.h"

struct wl_keyboard;
struct xkb_context;

// Synthesised pointer and keyboard input through a remote-desktop session (mutter's own or the
// desktop portal's): absolute motion on the shared monitor's stream, relative motion, buttons as
// evdev codes, and keys as evdev codes of the compositor's keymap, which this synthesiser reads
// from the seat. A character on the third or fourth level of the layout is typed with AltGr (and
// Shift); one on a level beyond goes as a keysym, which the desktop types with its key; a
// character the layout lacks is not typed (mutter types only keysyms of its layout) and the report
// says which. After the session is gone the calls do nothing.
class TPortalInputSynth : public IInputSynth, public ISeatKeymapListener {
 public:
  using TReport = std::function<void(const std::string&)>;

  // Raises Exception when the compositor sends no keymap. report tells the user about characters
  // that cannot be typed; by default it writes to standard error.
  TPortalInputSynth(IRemoteSession& session, TWaylandConnection& connection, TReport report = {});
  // Releases what is still pressed.
  ~TPortalInputSynth() override;

  TPortalInputSynth(const TPortalInputSynth&) = delete;
  TPortalInputSynth& operator=(const TPortalInputSynth&) = delete;

  void SetCursorPos(int32_t x, int32_t y) override;
  void mouse_event(uint32_t flags, int32_t dx, int32_t dy) override;
  void keybd_event(uint8_t vk, uint32_t flags) override;
  int16_t VkKeyScanA(uint8_t ch) override;
  void TypeCharacter(uint8_t ch) override;

  // Releases every key and button this synthesiser holds down.
  void ReleaseAll();
  // The session is gone, and with it everything it held down: forgets what was pressed.
  void SessionLost();

  // The seat's keymap has arrived or changed (XKB text in fd).
  void KeymapArrived(uint32_t format, int fd, uint32_t size) override;

 private:
  void Button(int32_t button, bool down);
  void Key(int keycode, bool down);
  void Report(uint8_t ch, const std::string& why);

  IRemoteSession& session_;
  TWaylandConnection& connection_;
  TReport report_;
  wl_keyboard* keyboard_ = nullptr;
  xkb_context* context_ = nullptr;
  TX11Keymap keys_;                     // the compositor's keymap, XKB keycodes
  TLayoutKeys levels_;                  // the same, every level a character may be typed on
  std::vector<TKeysym> layoutSymbols_;  // every symbol of the keymap, any level, sorted
  std::vector<int> keysDown_;           // keycodes, XKB numbering
  std::vector<int32_t> buttonsDown_;    // evdev button codes
  std::vector<uint8_t> reported_;       // characters already reported as not typable
};
