#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/SerialDevices.h"

// Serial devices a test sets, and watches it fires by hand, on the thread that calls (the test
// plays the main thread). A destroyed watch is never called again.
class TFakeSerialDevices : public ISerialDevices {
 public:
  std::vector<TSerialDeviceInfo> devices;

  std::vector<TSerialDeviceInfo> List() override {
    ++lists;
    return devices;
  }
  std::unique_ptr<IWatch> WatchDevices(std::function<void()> onChange) override {
    return Add("", std::move(onChange));
  }
  std::unique_ptr<IWatch> WatchPath(const std::string& path,
                                    std::function<void()> onPresent) override {
    return Add(path, std::move(onPresent));
  }

  // Tells the device watches that devices came or went.
  void DevicesChanged() { Fire(""); }
  // Tells the watches of path that a device is there.
  void Present(const std::string& path) { Fire(path); }

  // The paths watched now ("" for a watch of the device list), one entry per watch.
  std::vector<std::string> Watched() const {
    std::vector<std::string> paths;
    for (const auto& [id, watch] : watches_) paths.push_back(watch.first);
    return paths;
  }

  int lists = 0;

 private:
  class TWatch : public IWatch {
   public:
    TWatch(TFakeSerialDevices& owner, int id) : owner_(owner), id_(id) {}
    ~TWatch() override { owner_.watches_.erase(id_); }

   private:
    TFakeSerialDevices& owner_;
    int id_;
  };

  std::unique_ptr<IWatch> Add(std::string path, std::function<void()> call) {
    const int id = nextId_++;
    watches_[id] = {std::move(path), std::move(call)};
    return std::make_unique<TWatch>(*this, id);
  }

  void Fire(const std::string& path) {
    // A call may end its own watch or start another: call a copy of the matching ones, each only
    // while it still exists.
    std::vector<int> ids;
    for (const auto& [id, watch] : watches_) {
      if (watch.first == path) ids.push_back(id);
    }
    for (int id : ids) {
      auto found = watches_.find(id);
      if (found == watches_.end()) continue;
      auto call = found->second.second;
      call();
    }
  }

  std::map<int, std::pair<std::string, std::function<void()>>> watches_;
  int nextId_ = 0;
};
