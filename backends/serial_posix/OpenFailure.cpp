#include "backends/serial_posix/OpenFailure.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return "";
  }
  return found->gr_name;
}

std::string ProgramName(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  if (name.empty()) return "pid " + std::to_string(pid);
  return name + ", pid " + std::to_string(pid);
}

bool IsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// A lock on the device: /proc/locks names the owner's pid and the inode as "major:minor:inode" of
// the file system that holds the node, readable whoever the owner is.
long LockHolder(const struct stat& node) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    if (!(fields >> number >> kind)) continue;
    if (kind == "->") fields >> kind;  // a waiting lock
    if (!(fields >> mode >> access >> pid >> where)) continue;
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3) continue;
    if (makedev(major, minor) == node.st_dev && inode == node.st_ino) {
      return std::atol(pid.c_str());
    }
  }
  return 0;
}

// A program that holds the device open: its descriptors in /proc, visible for our own user's
// programs (all of them for root).
long OpenHolder(const struct stat& node) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  long holder = 0;
  while (dirent* process = readdir(proc)) {
    if (!IsNumber(process->d_name)) continue;
    const std::string fdFolder = std::string("/proc/") + process->d_name + "/fd";
    DIR* fds = opendir(fdFolder.c_str());
    if (fds == nullptr) continue;
    while (dirent* fd = readdir(fds)) {
      if (!IsNumber(fd->d_name)) continue;
      struct stat target {};
      if (stat((fdFolder + "/" + fd->d_name).c_str(), &target) == 0 && S_ISCHR(target.st_mode) &&
          target.st_rdev == node.st_rdev) {
        holder = std::atol(process->d_name);
        break;
      }
    }
    closedir(fds);
    if (holder != 0) break;
  }
  closedir(proc);
  return holder;
}

}  // namespace

std::string DeviceHolder(const std::string& path) {
  struct stat node {};
  if (stat(path.c_str(), &node) != 0) return "";
  long pid = LockHolder(node);
  if (pid == 0 && S_ISCHR(node.st_mode)) pid = OpenHolder(node);
  return pid == 0 ? "" : ProgramName(pid);
}

TOpenFailure ExplainOpenFailure(const std::string& path, int error) {
  using TReason = TOpenFailure::TReason;
  TOpenFailure failure;
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      failure.reason = TReason::Missing;
      break;
    case EIO: {
      // A serial port of the kernel with no UART behind it answers EIO: as good as missing.
      failure.reason = TReason::Missing;
      break;
    }
    case EACCES:
    case EPERM: {
      failure.reason = TReason::PermissionDenied;
      struct stat node {};
      if (stat(path.c_str(), &node) == 0) failure.group = GroupName(node.st_gid);
      break;
    }
    case EBUSY:
      failure.reason = TReason::Busy;
      failure.holder = DeviceHolder(path);
      break;
    case ENOTTY:
    case EISDIR:
    case EINVAL:
      failure.reason = TReason::NotSerial;
      break;
    default:
      failure.reason = TReason::Other;
      failure.detail = std::strerror(error);
      break;
  }
  return failure;
}
