// zem-handheld-gui: the handheld as a window, for trying ZEM without a device.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tools/zem-handheld-gui/HandheldLink.h"
#include "tools/zem-handheld-gui/HandheldWindow.h"

namespace {
const char* const Usage =
    "usage: zem-handheld-gui [--device PATH] [--baud N] [--zoom 1|2] [--refresh-every S]\n"
    "  --device PATH  use this serial device; without it a new pseudo-terminal is made and its\n"
    "                 path printed as the first line: device /dev/pts/N\n"
    "  --baud N       pace reads at N baud, as on ZEM's cable (115000: a screen takes 6.7 s)\n"
    "  --zoom 1|2     the screen's size at start (default 1)\n"
    "  --refresh-every S  ask for the screen every S seconds from the start\n";
}  // namespace

// Parses options in order. An option with no value after it falls through to the unknown-option
// error and exit code 2, and --help prints the usage to stdout and exits 0 before any window is
// made.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string device;
  uint32_t baud = 0;
  int zoom = 1;
  int refreshSeconds = 0;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    const std::string arg = args[i].toStdString();
    const bool hasValue = i + 1 < args.size();
    if (arg == "--device" && hasValue) {
      device = args[++i].toStdString();
    } else if (arg == "--baud" && hasValue) {
      // A value that is not a number parses as 0.
      baud = static_cast<uint32_t>(std::strtoul(args[++i].toStdString().c_str(), nullptr, 10));
    } else if (arg == "--zoom" && hasValue) {
      // Any value but 2, including one that does not parse, gives zoom 1.
      zoom = args[++i].toInt() == 2 ? 2 : 1;
    } else if (arg == "--refresh-every" && hasValue) {
      // toInt gives 0 for a value that does not parse, and 0 or a negative number leaves automatic
      // refresh off.
      refreshSeconds = args[++i].toInt();
    } else if (arg == "--help") {
      std::fputs(Usage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "zem-handheld-gui: unknown option %s\n%s", arg.c_str(), Usage);
      return 2;
    }
  }
  auto link = std::make_unique<handheld::HandheldLink>(device, baud);
  if (!link->OpenError().empty()) {
    // The window still opens and says why: a missing device is no reason to vanish.
    std::fprintf(stderr, "zem-handheld-gui: %s\n", link->OpenError().c_str());
  } else {
    // Flushed at once, so that a script reading stdout through a pipe sees the path before the
    // event loop starts.
    std::printf("device %s\n", link->Path().c_str());
    std::fflush(stdout);
  }
  // The window takes ownership of the link.
  handheld::HandheldWindow window(std::move(link), zoom);
  if (refreshSeconds > 0) window.SetAutoRefresh(refreshSeconds);
  window.show();
  return app.exec();
}
