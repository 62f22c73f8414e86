#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Types.h"

// The monitor a remote-desktop session shares: where it lies on the desktop and the PipeWire node
// its frames arrive on.
struct TSharedStream {
  uint32_t node = 0;
  TRect area;  // desktop coordinates
};

// A remote-desktop session of the desktop: pointer and keyboard input combined with a screen-cast
// stream of the monitor, which absolute motion is relative to. Its two makers are mutter's own
// D-Bus interfaces and the desktop portal; the input synthesiser and the screen reader work on
// either. Calls made after the session is gone do nothing.
class IRemoteSession {
 public:
  using TClosed = std::function<void(const std::string& reason)>;

  virtual ~IRemoteSession() = default;

  // Asks for the session and starts it. Raises Exception saying why there is none (refused, the
  // desktop does not offer it).
  virtual void Start() = 0;
  virtual const TSharedStream& Stream() const = 0;
  // The socket to read the stream's PipeWire node from (the caller owns it), or -1 for the
  // user's PipeWire daemon.
  virtual int OpenPipeWire() = 0;

  // Absolute motion in the stream's coordinates.
  virtual void PointerMotionAbsolute(double x, double y) = 0;
  virtual void PointerMotionRelative(double dx, double dy) = 0;
  // button: an evdev code (BTN_LEFT, ...).
  virtual void PointerButton(int32_t button, bool down) = 0;
  // keycode: an evdev code (XKB keycode - 8).
  virtual void KeyboardKeycode(uint32_t keycode, bool down) = 0;
  // Waits for the answer: false when the desktop did not type the keysym (mutter types only
  // keysyms its layout has).
  virtual bool KeyboardKeysym(uint32_t keysym, bool down) = 0;

  virtual bool Live() const = 0;
  // Called once, on the main thread, when the desktop ends the session (the user revoked it, the
  // portal or compositor went away).
  virtual void SetClosedHandler(TClosed closed) = 0;
  // "desktop portal (RemoteDesktop, ScreenCast), consent asked at each start" and the like.
  virtual std::string Description() const = 0;
};
