/*
 * Picks which desktop backend the program uses, from a few environment variables and a list of
 * backend kinds. FromProcess reads the variables, and ChooseDesktop tries a forced ZEM_BACKEND
 * first, then a Wayland backend whose supported test passes, then X11 through XWayland with a
 * reason, then X11 or Windows. When nothing matches, it throws an Exception listing the names that
 * KnownBackendNames joins.
 */
#include "zempc/DesktopChoice.h"

#include <cstdlib>

#include "platform/Exception.h"

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable becomes an empty string, so later checks treat unset and empty alike.
  return value != nullptr ? value : "";
}

const TDesktopKind* FirstOf(const std::vector<TDesktopKind>& kinds, TDesktopFamily family,
                            bool mustBeSupported) {
  for (const TDesktopKind& kind : kinds) {
    if (kind.family != family) continue;
    // An empty supported function counts as supported, so a kind built with {} passes.
    if (!mustBeSupported || !kind.supported || kind.supported()) return &kind;
  }
  return nullptr;
}

}  // namespace

TSessionEnvironment TSessionEnvironment::FromProcess() {
  return {Variable("XDG_SESSION_TYPE"), Variable("WAYLAND_DISPLAY"), Variable("ZEM_BACKEND")};
}

bool TSessionEnvironment::IsWayland() const {
  // With XDG_SESSION_TYPE empty and WAYLAND_DISPLAY set, the session counts as Wayland; "x11"
  // never does.
  return sessionType == "wayland" || (sessionType.empty() && !waylandDisplay.empty());
}

std::string KnownBackendNames(const std::vector<TDesktopKind>& kinds) {
  std::string names;
  for (const TDesktopKind& kind : kinds) {
    if (!names.empty()) names += ", ";
    names += kind.name;
  }
  return names;
}

TDesktopChoice ChooseDesktop(const TSessionEnvironment& session,
                             const std::vector<TDesktopKind>& kinds) {
  if (!session.forcedBackend.empty()) {
    for (const TDesktopKind& kind : kinds) {
      // The match is exact and case-sensitive, and supported is not asked, so a forced backend
      // skips the compositor check.
      if (kind.name == session.forcedBackend) return {kind.name, ""};
    }
    throw Exception("Unknown desktop backend \"" + session.forcedBackend +
                    "\" in ZEM_BACKEND; known backends: " + KnownBackendNames(kinds) + ".");
  }

  if (session.IsWayland()) {
    if (const TDesktopKind* wayland = FirstOf(kinds, TDesktopFamily::Wayland, true)) {
      return {wayland->name, ""};
    }
    if (const TDesktopKind* x11 = FirstOf(kinds, TDesktopFamily::X11, false)) {
      return {x11->name,
              "Wayland session without a supported compositor protocol: using XWayland; only X11 "
              "windows receive input"};
    }
  }
  // A Wayland session reaches this only with no X11 kind present; X11 is tried before Windows.
  for (TDesktopFamily family : {TDesktopFamily::X11, TDesktopFamily::Windows}) {
    if (const TDesktopKind* kind = FirstOf(kinds, family, false)) return {kind->name, ""};
  }
  throw Exception(
      "No desktop backend fits this session; known backends: " + KnownBackendNames(kinds) + ".");
}
