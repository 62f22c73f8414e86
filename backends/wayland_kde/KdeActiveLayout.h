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

// KWin's active layout, from its keyboard layouts service (org.kde.keyboard, /Layouts): asked once,
// then followed through its layoutChanged signal, which arrives with the Qt events of the thread
// that made this (the main thread). Without the service (another compositor, or KWin with a single
// layout) it is 0 until the signal comes.
class TKWinActiveLayout : public IActiveLayout {
 public:
  explicit TKWinActiveLayout(const std::string& service = "org.kde.keyboard");
  ~TKWinActiveLayout() override;

  TKWinActiveLayout(const TKWinActiveLayout&) = delete;
  TKWinActiveLayout& operator=(const TKWinActiveLayout&) = delete;

  uint32_t Index() override { return index_.load(); }

  // Whether KWin answered the question for the active layout.
  bool Followed() const { return followed_; }

 private:
  std::atomic<uint32_t> index_{0};
  bool followed_ = false;
  std::unique_ptr<QDBusConnection> bus_;  // the signal holds on to it: it goes last
  std::unique_ptr<TDBusSignal> changed_;
};
