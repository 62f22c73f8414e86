#include "backends/serial_posix/LinuxSerialDevices.h"

#include <libudev.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "backends/serial_posix/DeviceCheck.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* ByIdFolder = "/dev/serial/by-id";

std::atomic<unsigned long> wakeUps{0};

struct TUdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
template <class T>
using TUdevPtr = std::unique_ptr<T, TUdevDeleter>;

std::string Text(const char* value) {
  return value != nullptr ? value : "";
}

std::string Property(udev_device* device, const char* name) {
  return device != nullptr ? Text(udev_device_get_property_value(device, name)) : "";
}

std::string Attribute(udev_device* device, const char* name) {
  return device != nullptr ? Text(udev_device_get_sysattr_value(device, name)) : "";
}

std::string FirstOf(std::initializer_list<std::string> values) {
  for (const auto& value : values) {
    if (!value.empty()) return value;
  }
  return "";
}

// The by-id links by the device node they point to.
std::map<std::string, std::string> StableNames() {
  std::map<std::string, std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(ByIdFolder, error)) {
    std::error_code ignored;
    const fs::path target = fs::canonical(entry.path(), ignored);
    if (!ignored) names.emplace(target.string(), entry.path().string());
  }
  return names;
}

// A port of the kernel's serial driver with no UART: sysfs says type 0 (unknown); where sysfs does
// not tell, the device itself is asked.
bool NoUartBehind(udev_device* tty, const std::string& node) {
  const std::string type = Attribute(tty, "type");
  if (!type.empty()) return type == "0";
  return CheckDevice(0, node).verdict == TPortVerdict::NoUart;
}

std::string NearestFolder(fs::path path) {
  std::error_code error;
  while (!path.empty() && path != path.root_path() && !fs::is_directory(path, error)) {
    path = path.parent_path();
  }
  return path.empty() ? "/" : path.string();
}

bool IsDevice(const std::string& path) {
  struct stat node {};
  return stat(path.c_str(), &node) == 0 && S_ISCHR(node.st_mode);
}

// A thread that sleeps until something changes in the folders it watches (asked again after every
// change, as links and folders come and go) or udev reports a tty event, then runs check on that
// thread. check runs once at the start too, once the folders are watched.
class TWatchThread : public ISerialDevices::IWatch {
 public:
  using TFolders = std::function<std::vector<std::string>()>;

  TWatchThread(TFolders folders, bool udevEvents, std::function<void()> check)
      : folders_(std::move(folders)), check_(std::move(check)) {
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (udevEvents) OpenMonitor();
    // The first watches are set before the constructor returns: a change that comes after it is
    // seen, however late the thread starts.
    changes_ = Arm();
    thread_ = std::thread([this] { Run(); });
  }

  ~TWatchThread() override {
    const uint64_t one = 1;
    while (write(stop_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    close(stop_);
  }

 private:
  void OpenMonitor() {
    udev_.reset(udev_new());
    if (!udev_) return;
    monitor_.reset(udev_monitor_new_from_netlink(udev_.get(), "udev"));
    if (!monitor_ ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_.get(), "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_.get()) < 0) {
      monitor_.reset();
    }
  }

  int Arm() {
    const int changes = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    for (const std::string& folder : folders_()) {
      inotify_add_watch(changes, folder.c_str(),
                        IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB |
                            IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    }
    return changes;
  }

  void Run() {
    pthread_setname_np(pthread_self(), "zem-devwatch");
    for (;;) {
      // The watches are set before the look, so that no change between them goes unseen.
      const int changes = changes_ >= 0 ? changes_ : Arm();
      changes_ = -1;
      check_();
      pollfd fds[3] = {{stop_, POLLIN, 0}, {changes, POLLIN, 0}, {-1, POLLIN, 0}};
      if (monitor_) fds[2].fd = udev_monitor_get_fd(monitor_.get());
      int ready;
      do {
        ready = poll(fds, 3, -1);
      } while (ready < 0 && errno == EINTR);
      wakeUps.fetch_add(1);
      close(changes);  // drops the events read or not: the next look sees the state they led to
      if (ready < 0 || fds[0].revents != 0) return;
      if (fds[2].revents != 0) {
        while (TUdevPtr<udev_device> event{udev_monitor_receive_device(monitor_.get())}) {
        }
      }
    }
  }

  TFolders folders_;
  std::function<void()> check_;
  int stop_ = -1;
  int changes_ = -1;  // the first watches, set by the constructor
  TUdevPtr<udev> udev_;
  TUdevPtr<udev_monitor> monitor_;
  std::thread thread_;
};

// Hands a notice to the main thread while the watch lives.
class TPostingWatch : public ISerialDevices::IWatch {
 public:
  TPostingWatch(IMainThread& mainThread, std::function<void()> notice)
      : mainThread_(mainThread), notice_(std::move(notice)) {}
  ~TPostingWatch() override {
    // The thread first: then no post comes after the token is gone.
    thread_.reset();
    alive_.reset();
  }

  void Post() {
    mainThread_.Post([alive = std::weak_ptr<bool>(alive_), this] {
      if (alive.lock()) notice_();
    });
  }

  std::unique_ptr<TWatchThread> thread_;

 private:
  IMainThread& mainThread_;
  std::function<void()> notice_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

TLinuxSerialDevices::TLinuxSerialDevices(IMainThread& mainThread) : mainThread_(mainThread) {}

unsigned long TLinuxSerialDevices::WakeUps() {
  return wakeUps.load();
}

std::vector<TSerialDeviceInfo> TLinuxSerialDevices::List() {
  std::vector<TSerialDeviceInfo> devices;
  TUdevPtr<udev> context{udev_new()};
  if (!context) return devices;
  TUdevPtr<udev_enumerate> enumeration{udev_enumerate_new(context.get())};
  if (!enumeration) return devices;
  udev_enumerate_add_match_subsystem(enumeration.get(), "tty");
  udev_enumerate_scan_devices(enumeration.get());
  const auto stableNames = StableNames();

  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
    TUdevPtr<udev_device> tty{
        udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry))};
    if (!tty) continue;
    const std::string node = Text(udev_device_get_devnode(tty.get()));
    // Virtual terminals, consoles and pseudo-terminals have no device behind them.
    udev_device* parent = udev_device_get_parent(tty.get());  // owned by tty
    if (node.empty() || parent == nullptr) continue;
    if (NoUartBehind(tty.get(), node)) continue;

    udev_device* usb =
        udev_device_get_parent_with_subsystem_devtype(tty.get(), "usb", "usb_device");
    TSerialDeviceInfo info;
    info.kernelPath = node;
    const auto stable = stableNames.find(node);
    info.path = stable != stableNames.end() ? stable->second : node;
    info.vendorId = FirstOf({Property(tty.get(), "ID_VENDOR_ID"), Attribute(usb, "idVendor")});
    info.productId = FirstOf({Property(tty.get(), "ID_MODEL_ID"), Attribute(usb, "idProduct")});
    info.vendor =
        FirstOf({Property(tty.get(), "ID_VENDOR_FROM_DATABASE"), Attribute(usb, "manufacturer"),
                 Property(tty.get(), "ID_VENDOR"), info.vendorId});
    info.product =
        FirstOf({Property(tty.get(), "ID_MODEL_FROM_DATABASE"), Attribute(usb, "product"),
                 Property(tty.get(), "ID_MODEL"), info.productId});
    info.serialNumber = FirstOf({Property(tty.get(), "ID_SERIAL_SHORT"), Attribute(usb, "serial")});
    info.driver =
        FirstOf({Text(udev_device_get_driver(parent)), Property(tty.get(), "ID_USB_DRIVER")});
    devices.push_back(std::move(info));
  }
  std::sort(devices.begin(), devices.end(),
            [](const TSerialDeviceInfo& a, const TSerialDeviceInfo& b) { return a.path < b.path; });
  return devices;
}

std::vector<std::string> TLinuxSerialDevices::FoldersAround(const std::string& path) {
  const fs::path link(path);
  std::vector<std::string> folders{NearestFolder(link.parent_path())};
  std::error_code error;
  if (fs::is_symlink(link, error)) {
    fs::path target = fs::read_symlink(link, error);
    if (!error) {
      if (target.is_relative()) target = link.parent_path() / target;
      const std::string folder = NearestFolder(target.lexically_normal().parent_path());
      if (folder != folders.front()) folders.push_back(folder);
    }
  }
  return folders;
}

std::unique_ptr<ISerialDevices::IWatch> TLinuxSerialDevices::WatchDevices(
    std::function<void()> onChange) {
  auto watch = std::make_unique<TPostingWatch>(mainThread_, std::move(onChange));
  TPostingWatch* poster = watch.get();
  bool first = true;
  watch->thread_ = std::make_unique<TWatchThread>(
      [] {
        // Device nodes appear in /dev; their by-id links (and the folder itself) a moment later.
        std::vector<std::string> folders{"/dev", NearestFolder(ByIdFolder)};
        if (folders[1] == folders[0]) folders.pop_back();
        return folders;
      },
      /*udevEvents=*/true,
      [poster, first]() mutable {
        if (!first) poster->Post();
        first = false;
      });
  return watch;
}

std::unique_ptr<ISerialDevices::IWatch> TLinuxSerialDevices::WatchPath(
    const std::string& path, std::function<void()> onPresent) {
  auto watch = std::make_unique<TPostingWatch>(mainThread_, std::move(onPresent));
  TPostingWatch* poster = watch.get();
  // Only a change counts: a device still there when the watch starts is the one that has just
  // failed, and opening it again and again would spin.
  bool first = true;
  watch->thread_ =
      std::make_unique<TWatchThread>([path] { return FoldersAround(path); }, /*udevEvents=*/false,
                                     [poster, path, first]() mutable {
                                       if (!first && IsDevice(path)) poster->Post();
                                       first = false;
                                     });
  return watch;
}
