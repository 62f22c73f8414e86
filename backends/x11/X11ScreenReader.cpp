/*
 * Reads rectangles of the X root window into snapshots of colour values and reports the bounds of
 * the primary screen. Snapshot makes a blank snapshot filled with CLR_INVALID and clips the
 * request to the root's current size. It then tries a shared-memory read through one reusable
 * segment, and falls back to XGetImage. CopyPixels converts the server's pixels with the format
 * taken from the default visual at construction. The primary screen is cached and queried again
 * only when the display's change count differs from the one seen at the last query. Once an attach
 * fails, sharedMemory_ is cleared and shared memory is not tried again by this reader.
 */
#include "backends/x11/X11ScreenReader.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "backends/x11/PrimaryMonitor.h"
#include "backends/x11/X11SharedSegment.h"
#include "platform/Exception.h"

namespace {

// The default visual of the display's default screen; its red, green and blue masks say where each
// channel sits in a pixel value.
Visual* ScreenVisual(TX11Display& display) {
  return DefaultVisual(display.Handle(), display.Screen());
}

TPixelFormat FormatOfScreen(TX11Display& display) {
  Visual* visual = ScreenVisual(display);
  // Only TrueColor and DirectColor visuals are accepted here; any other class makes construction
  // throw.
  if (visual->c_class != TrueColor && visual->c_class != DirectColor) {
    throw Exception("Cannot read the screen: its visual is not true colour");
  }
  return TPixelFormat(static_cast<uint32_t>(visual->red_mask),
                      static_cast<uint32_t>(visual->green_mask),
                      static_cast<uint32_t>(visual->blue_mask));
}

// A snapshot of the area with every point CLR_INVALID. A reversed or empty area gives an empty
// snapshot at the area's corner.
TScreenSnapshot BlankSnapshot(const TRect& area) {
  // The edges are widened to 64 bits before subtracting, so a span such as right 2000000000, left
  // -2000000000 cannot overflow int32.
  int64_t width = int64_t{area.right} - area.left;
  int64_t height = int64_t{area.bottom} - area.top;
  TScreenSnapshot snapshot;
  if (width <= 0 || height <= 0) {
    snapshot.area = {area.left, area.top, area.left, area.top};
    return snapshot;
  }
  // The product is taken in 64 bits and checked before anything is allocated: 70000 x 70000 is
  // 4900000000, which fits here and is then compared with MaxPixels.
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > TX11ScreenReader::MaxPixels) {
    throw Exception("Cannot read a screen area of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels: it is too large");
  }
  snapshot.area = area;
  snapshot.pixels.assign(static_cast<std::size_t>(width * height), CLR_INVALID);
  return snapshot;
}

bool IsNativeByteOrder(const XImage& image) {
  // X reports an image's byte order as LSBFirst or MSBFirst. The fast path reads whole 32-bit
  // words, so it needs the image's order to match the host's.
  int native = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  return image.byte_order == native;
}

// Converts the image, which holds the clip rectangle, into the snapshot's colour values.
void CopyPixels(XImage& image, const TPixelFormat& format, const TRect& clip,
                TScreenSnapshot& snapshot) {
  // Any format, depth or byte order that fails this test goes through XGetPixel one pixel at a
  // time.
  const bool fast = format.IsRgb888() && image.bits_per_pixel == 32 && IsNativeByteOrder(image);
  const std::size_t snapshotWidth = static_cast<std::size_t>(snapshot.area.Width());
  for (int32_t row = 0; row < clip.Height(); ++row) {
    // The image holds only the clip, so each of its rows lands at an offset in the snapshot. For
    // example, with the area at left 10, top 20, width 100 and the clip at left 15, top 25, row 0
    // starts at index (25-20)*100 + (15-10) = 505.
    uint32_t* out = snapshot.pixels.data() +
                    static_cast<std::size_t>(clip.top - snapshot.area.top + row) * snapshotWidth +
                    static_cast<std::size_t>(clip.left - snapshot.area.left);
    if (fast) {
      // bytes_per_line is the row stride; a row can be padded beyond width * 4 bytes.
      const auto* in = reinterpret_cast<const uint32_t*>(
          image.data + static_cast<std::size_t>(row) * image.bytes_per_line);
      for (int32_t column = 0; column < clip.Width(); ++column) {
        out[column] = TPixelFormat::Rgb888ToColorValue(in[column]);
      }
    } else {
      for (int32_t column = 0; column < clip.Width(); ++column) {
        out[column] = format.ToColorValue(static_cast<uint32_t>(XGetPixel(&image, column, row)));
      }
    }
  }
}

}  // namespace

// FormatOfScreen throws for a visual that is not true colour. Shared memory is used only when the
// caller asks for it and the server has the MIT-SHM extension.
TX11ScreenReader::TX11ScreenReader(TX11Display& display, bool useSharedMemory)
    : display_(display),
      format_(FormatOfScreen(display)),
      sharedMemory_(useSharedMemory && XShmQueryExtension(display.Handle())) {
  // Have the server tell of changes of the screens, so that what was read of them can be kept.
  Display* handle = display_.Handle();
  XSelectInput(handle, display_.Root(), StructureNotifyMask);
  int eventBase = 0, errorBase = 0;
  // Without RandR, only the root's own structure events are selected.
  if (XRRQueryExtension(handle, &eventBase, &errorBase)) {
    XRRSelectInput(handle, display_.Root(),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  }
}

TRect TX11ScreenReader::Desktop() {
  return RootBounds();
}

TX11ScreenReader::~TX11ScreenReader() = default;

// The root's geometry is read on every call, so a resized root applies to the next snapshot. The x
// and y the server reports are ignored, and the bounds start at 0,0.
TRect TX11ScreenReader::RootBounds() {
  Window root = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(display_.Handle(), display_.Root(), &root, &x, &y, &width, &height, &border,
                    &depth)) {
    throw Exception("Cannot read the screen: the root window's size is unknown");
  }
  return {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

TScreenSnapshot TX11ScreenReader::Snapshot(const TRect& area) {
  // A reversed, empty or zero-sized area yields no pixels and is returned as it is.
  TScreenSnapshot snapshot = BlankSnapshot(area);
  if (snapshot.pixels.empty()) return snapshot;
  // A request reaching outside the root fails as a whole (BadMatch): read only the part on it.
  TRect clip = Intersection(snapshot.area, RootBounds());
  // A clip with no width means nothing is read, and every point keeps CLR_INVALID.
  if (clip.Width() == 0) return snapshot;
  // ReadShared returns false when it could not create the image, get a segment or read the screen.
  // ReadPlain then reads the same clip and throws if it fails.
  if (!(sharedMemory_ && ReadShared(clip, snapshot))) ReadPlain(clip, snapshot);
  return snapshot;
}

bool TX11ScreenReader::ReadShared(const TRect& clip, TScreenSnapshot& snapshot) {
  Display* display = display_.Handle();
  // With null data and segment info, the image only describes the layout; its bytes_per_line and
  // height give the segment size needed.
  XImage* image = XShmCreateImage(
      display, ScreenVisual(display_), DefaultDepth(display, display_.Screen()), ZPixmap, nullptr,
      nullptr, static_cast<unsigned int>(clip.Width()), static_cast<unsigned int>(clip.Height()));
  if (!image) return false;
  bool read = false;
  std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * image->height;
  // The segment is kept across snapshots and is replaced only when it is too small.
  if (EnsureSegment(bytes)) {
    image->data = segment_->Address();
    image->obdata = reinterpret_cast<char*>(segment_->Info());
    // The trap makes an X error raised by this request count as a failed read.
    TX11ErrorTrap trap(display_);
    read = XShmGetImage(display, display_.Root(), image, clip.left, clip.top, AllPlanes) &&
           !trap.Failed();
    if (read) CopyPixels(*image, format_, clip, snapshot);
  }
  // The pixels and the segment record belong to the segment, not to the image.
  image->data = nullptr;
  image->obdata = nullptr;
  XDestroyImage(image);
  return read;
}

bool TX11ScreenReader::EnsureSegment(std::size_t bytes) {
  // A segment only ever grows: a smaller request reuses the larger segment already held.
  if (segment_ && segment_->Size() >= bytes) return true;
  // The old segment is released before the larger one is created.
  segment_.reset();
  try {
    // Any Exception from creating or attaching the segment lands in the catch below.
    segment_ = std::make_unique<TX11SharedSegment>(display_, bytes);
    return true;
  } catch (const Exception&) {
    sharedMemory_ = false;  // a server that cannot attach now will not later: use XGetImage
    return false;
  }
}

void TX11ScreenReader::ReadPlain(const TRect& clip, TScreenSnapshot& snapshot) {
  // The trap is set before the request, so that the server's error text can go into the exception
  // when no image comes back.
  TX11ErrorTrap trap(display_);
  XImage* image = XGetImage(display_.Handle(), display_.Root(), clip.left, clip.top,
                            static_cast<unsigned int>(clip.Width()),
                            static_cast<unsigned int>(clip.Height()), AllPlanes, ZPixmap);
  if (!image) throw Exception("Cannot read the screen: " + trap.ErrorText());
  CopyPixels(*image, format_, clip, snapshot);
  XDestroyImage(image);
}

TRect TX11ScreenReader::PrimaryScreen() {
  // A pen packet in full-screen mode asks for the screen each time: answer from what was read
  // until the server reports a change of the screens.
  const uint64_t changes = display_.ChangeCount();
  // The cache is refilled on the first call, or when the display's change count differs from the
  // one stored at the last query.
  if (!primary_ || changes != primarySeenChanges_) {
    primary_ = QueryPrimaryScreen();
    primarySeenChanges_ = display_.ChangeCount();
  }
  return *primary_;
}

TRect TX11ScreenReader::QueryPrimaryScreen() {
  TRect root = RootBounds();
  Display* display = display_.Handle();
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // Without RandR, or with a version below 1.5, the whole root counts as the primary screen.
  if (!XRRQueryExtension(display, &eventBase, &errorBase) ||
      !XRRQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 5)) {
    return root;  // monitors arrived with RandR 1.5
  }
  TX11ErrorTrap trap(display_);
  int count = 0;
  // True asks the server for active monitors only.
  XRRMonitorInfo* info = XRRGetMonitors(display, display_.Root(), True, &count);
  RROutput primaryOutput = XRRGetOutputPrimary(display, display_.Root());
  std::vector<TMonitor> monitors;
  // A null info leaves monitors empty, and ChoosePrimaryScreen still receives the root.
  for (int i = 0; info && i < count; ++i) {
    TMonitor monitor;
    // The bounds are stored as edges: x 1920 with width 1280 gives right 3200.
    monitor.bounds = {info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height};
    monitor.primary = info[i].primary;
    monitor.outputs.assign(info[i].outputs, info[i].outputs + info[i].noutput);
    monitors.push_back(monitor);
  }
  if (info) XRRFreeMonitors(info);
  // Any X error during the monitor or primary-output queries falls back to the whole root.
  if (trap.Failed()) return root;
  return ChoosePrimaryScreen(monitors, primaryOutput, root);
}
