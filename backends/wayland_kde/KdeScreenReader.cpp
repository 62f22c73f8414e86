#include "backends/wayland_kde/KdeScreenReader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Exception.h"

namespace {

const QString kService = QStringLiteral("org.kde.KWin");
const QString kPath = QStringLiteral("/org/kde/KWin/ScreenShot2");
const QString kInterface = QStringLiteral("org.kde.KWin.ScreenShot2");
constexpr int kCallLimitMs = 5000;
constexpr int kPipeQuietLimitMs = 5000;

// The pixel layouts KWin hands over, by their number in Qt's image formats.
enum TImageFormat : uint32_t {
  kRgb32 = 4,  // 32-bit words 0xffRRGGBB
  kArgb32 = 5,
  kArgb32Premultiplied = 6,
  kRgbx8888 = 16,  // bytes R, G, B, X
  kRgba8888 = 17,
  kRgba8888Premultiplied = 18,
};

bool IsWordFormat(uint32_t format) {
  return format == kRgb32 || format == kArgb32 || format == kArgb32Premultiplied;
}

bool IsByteFormat(uint32_t format) {
  return format == kRgbx8888 || format == kRgba8888 || format == kRgba8888Premultiplied;
}

// A pixel as a 0x00BBGGRR colour value.
uint32_t ToColorValue(uint32_t format, const uint8_t* pixel) {
  uint32_t word;
  std::memcpy(&word, pixel, 4);
  if (IsWordFormat(format)) {
    return ((word & 0xFF) << 16) | (word & 0xFF00) | ((word >> 16) & 0xFF);
  }
  return uint32_t{pixel[0]} | uint32_t{pixel[1]} << 8 | uint32_t{pixel[2]} << 16;
}

// Everything written into the pipe until its writers close it; stops early when nothing comes for
// a while, so that a compositor that never closes its end cannot hang the program.
std::vector<uint8_t> ReadAll(int fd) {
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  while (true) {
    pollfd watch{fd, POLLIN, 0};
    const int ready = poll(&watch, 1, kPipeQuietLimitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.insert(data.end(), chunk, chunk + n);
  }
  return data;
}

uint32_t Number(const QVariantMap& results, const char* key) {
  return results.value(QString::fromLatin1(key)).toUInt();
}

}  // namespace

TKdeScreenReader::TKdeScreenReader(TWaylandConnection& connection) : connection_(connection) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    throw Exception("No D-Bus session bus: KWin's screen cannot be read (" +
                    bus.lastError().message().toStdString() + ")");
  }
  if (!bus.interface() || !bus.interface()->isServiceRegistered(kService).value()) {
    throw Exception("KWin is not on the session bus: the screen cannot be read");
  }
}

TRect TKdeScreenReader::Desktop() {
  TRect box;
  bool first = true;
  for (const auto& output : connection_.Outputs()) {
    const TRect bounds = output->Bounds();
    if (bounds.Width() <= 0 || bounds.Height() <= 0) continue;
    box = first ? bounds
                : TRect{std::min(box.left, bounds.left), std::min(box.top, bounds.top),
                        std::max(box.right, bounds.right), std::max(box.bottom, bounds.bottom)};
    first = false;
  }
  return box;
}

TRect TKdeScreenReader::PrimaryScreen() {
  const auto& outputs = connection_.Outputs();
  for (const auto& output : outputs) {
    if (output->Bounds().Contains(0, 0)) return output->Bounds();
  }
  return outputs.empty() ? TRect{} : outputs.front()->Bounds();
}

TScreenSnapshot TKdeScreenReader::Snapshot(const TRect& area) {
  TScreenSnapshot snapshot;
  const int64_t width = int64_t{area.right} - area.left;
  const int64_t height = int64_t{area.bottom} - area.top;
  if (width <= 0 || height <= 0) {
    snapshot.area = {area.left, area.top, area.left, area.top};
    return snapshot;
  }
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > MaxPixels) {
    throw Exception("Cannot read a screen area of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels: it is too large");
  }
  snapshot.area = area;
  snapshot.pixels.assign(static_cast<std::size_t>(width * height), CLR_INVALID);

  connection_.DispatchAvailable();  // outputs may have changed
  if (connection_.Lost()) throw Exception("Cannot read the screen: " + connection_.LostReason());
  const TRect box = Intersection(area, Desktop());
  if (box.Width() <= 0 || box.Height() <= 0) return snapshot;

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw Exception("Cannot read the screen: no pipe (" + std::string(std::strerror(errno)) + ")");
  }
  // The pipe is drained while KWin answers: the picture is larger than a pipe holds.
  std::vector<uint8_t> data;
  std::thread reader([&data, fd = fds[0]] { data = ReadAll(fd); });
  QDBusMessage reply;
  {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CaptureArea"));
    QDBusUnixFileDescriptor writeEnd(fds[1]);  // a copy of its own
    close(fds[1]);
    call << box.left << box.top << static_cast<uint>(box.Width()) << static_cast<uint>(box.Height())
         << QVariantMap() << QVariant::fromValue(writeEnd);
    reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kCallLimitMs);
  }  // our copies of the write end are gone: the pipe ends when KWin has written
  reader.join();
  close(fds[0]);

  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    throw Exception("Cannot read the screen: KWin refused the capture (" +
                    reply.errorMessage().toStdString() +
                    "); ZEM needs its desktop entry (X-KDE-DBUS-Restricted-Interfaces)");
  }
  const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().front());
  const uint32_t format = Number(results, "format");
  const uint32_t imageWidth = Number(results, "width");
  const uint32_t imageHeight = Number(results, "height");
  const uint32_t stride = Number(results, "stride");
  if ((!IsWordFormat(format) && !IsByteFormat(format)) || imageWidth == 0 || imageHeight == 0 ||
      stride < imageWidth * 4 || data.size() < std::size_t{stride} * imageHeight) {
    throw Exception(
        "Cannot read the screen: KWin's capture came in a form not understood (format " +
        std::to_string(format) + ", " + std::to_string(imageWidth) + " x " +
        std::to_string(imageHeight) + ", " + std::to_string(data.size()) + " bytes)");
  }

  // The capture covers box; each output's part of it is copied, the rest stays all bits set. At a
  // scale above 1 each layout point takes the image's pixel at its place.
  const std::size_t snapshotWidth = static_cast<std::size_t>(width);
  for (const auto& output : connection_.Outputs()) {
    const TRect part = Intersection(box, output->Bounds());
    if (part.Width() <= 0 || part.Height() <= 0) continue;
    for (int32_t y = part.top; y < part.bottom; ++y) {
      const uint64_t sourceRow = uint64_t(y - box.top) * imageHeight / uint64_t(box.Height());
      const uint8_t* row = data.data() + sourceRow * stride;
      uint32_t* out = snapshot.pixels.data() + std::size_t(y - area.top) * snapshotWidth;
      for (int32_t x = part.left; x < part.right; ++x) {
        const uint64_t column = uint64_t(x - box.left) * imageWidth / uint64_t(box.Width());
        out[x - area.left] = ToColorValue(format, row + column * 4);
      }
    }
  }
  return snapshot;
}
