#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class QDBusConnection;
class TDBusSignal;

// Which of the seat keymap's layouts (XKB groups) the user has active. A compositor types a key
// the way the active layout has it, so the synthesiser looks characters up in that layout.
class IActiveLayout {
 public:
  virtual ~IActiveLayout() = default;
  // The active layout's index in the keymap; 0 when it cannot be told.
  virtual uint32_t Index() = 0;
};

// KWin's active layout, from its keyboard layouts service (org.kde.keyboard, /Layouts): asked at
// each key while KWin answers (0.3 ms a question), and followed through its layoutChanged signal,
// which arrives with the Qt events of the thread that made this (the main thread). Without the
// service (another compositor, or KWin with a single layout) it is 0 until the signal comes.
class TKWinActiveLayout : public IActiveLayout {
 public:
  explicit TKWinActiveLayout(const std::string& service = "org.kde.keyboard");
  ~TKWinActiveLayout() override;

  TKWinActiveLayout(const TKWinActiveLayout&) = delete;
  TKWinActiveLayout& operator=(const TKWinActiveLayout&) = delete;

  // Asks KWin while it offers the service: its layoutChanged signal can come after a key the user
  // types right after a switch (the signal and the key reach ZEM on different paths).
  uint32_t Index() override;

  // Whether KWin answered the question for the active layout.
  bool Followed() const { return followed_; }

 private:
  // Asks KWin for the active layout; false when it does not answer.
  bool Ask();

  std::string service_;
  std::atomic<uint32_t> index_{0};
  bool followed_ = false;
  std::unique_ptr<QDBusConnection> bus_;  // the signal holds on to it: it goes last
  std::unique_ptr<TDBusSignal> changed_;
};
