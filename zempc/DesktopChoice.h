#pragma once

#include <functional>
#include <string>
#include <vector>

// What the environment says about the session the program runs in.
struct TSessionEnvironment {
  std::string sessionType;     // XDG_SESSION_TYPE: "x11", "wayland", "tty", ... or empty
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string forcedBackend;   // ZEM_BACKEND: a backend's name, or empty for the session's choice

  // Reads the three variables from the process environment.
  static TSessionEnvironment FromProcess();
  bool IsWayland() const;
};

// The kind of session a desktop backend serves.
enum class TDesktopFamily { X11, Wayland, Windows };

// A desktop backend the program was built with.
struct TDesktopKind {
  std::string name;  // what ZEM_BACKEND names it by, e.g. "x11"
  TDesktopFamily family;
  // Whether this session supports it (for a Wayland backend: the compositor offers its protocols).
  // Asked only when the backend is a candidate.
  std::function<bool()> supported;
};

struct TDesktopChoice {
  std::string backend;
  // Why a better path was not taken; empty when the session got the backend made for it.
  std::string fallbackReason;
};

// The backend for the session: ZEM_BACKEND when set; in a Wayland session the first Wayland backend
// the compositor supports, else X11 through XWayland; otherwise the first backend of the X11 or
// Windows family. Raises Exception naming the known backends when ZEM_BACKEND names none of them or
// nothing fits.
TDesktopChoice ChooseDesktop(const TSessionEnvironment& session,
                             const std::vector<TDesktopKind>& kinds);

// "x11, wayland-wlr": the names, in the order given.
std::string KnownBackendNames(const std::vector<TDesktopKind>& kinds);
