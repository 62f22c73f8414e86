// Measures packing the 640 x 240 image from an in-memory snapshot: a capture area of the design
// size, and the full 1920 x 1080 screen, with the default greys (top of blue) and with True Greys
// (luminance). Figures are medians in microseconds.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "protocol/Packets.h"
#include "zem/ScreenTransfer.h"

namespace {

// Fills width × height pixels from a fixed-seed linear congruential sequence, so every run packs
// the same pseudo-random colours; masking to 24 bits leaves the top byte zero.
TScreenSnapshot Snapshot(const TRect& area) {
  TScreenSnapshot snapshot;
  snapshot.area = area;
  snapshot.pixels.resize(static_cast<std::size_t>(area.Width()) * area.Height());
  uint32_t colour = 0x12345;
  for (uint32_t& pixel : snapshot.pixels) {
    // Unsigned arithmetic wraps modulo 2^32, which keeps the sequence defined.
    colour = colour * 1664525u + 1013904223u;
    pixel = colour & 0x00FFFFFF;
  }
  return snapshot;
}

// Packs the same snapshot 201 times and returns the middle run after sorting: runs[201 / 2] =
// runs[100], the median of an odd count.
double MedianMicroseconds(const TMappingInputs& inputs, const TScreenSnapshot& snapshot,
                          TGreyMode mode) {
  std::vector<uint8_t> image(ScreenImageSize);
  std::vector<double> runs;
  unsigned checksum = 0;
  for (int i = 0; i < 201; ++i) {
    const auto start = std::chrono::steady_clock::now();
    PackScreenImage(inputs, snapshot, image.data(), mode);
    const auto stop = std::chrono::steady_clock::now();
    runs.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    // Sums one packed byte per run and prints the total, so each pack's output is actually read.
    checksum += image[i * 97];
  }
  std::sort(runs.begin(), runs.end());
  std::printf("  min %.1f us, median %.1f us, max %.1f us (checksum %u)\n", runs.front(),
              runs[runs.size() / 2], runs.back(), checksum);
  return runs[runs.size() / 2];
}

}  // namespace

int main() {
  const TRect screen{0, 0, 1920, 1080};
  const TMappingInputs window{202, 177, 640, 240, true, false, screen};
  // Identical to the window inputs except for the sixth field, which selects the full-screen case.
  const TMappingInputs fullScreen{202, 177, 640, 240, true, true, screen};

  // The window snapshot covers only the area SampledArea gives for these inputs, while the
  // full-screen case gets the whole 1920 × 1080.
  const TScreenSnapshot windowSnapshot = Snapshot(SampledArea(window));
  const TScreenSnapshot screenSnapshot = Snapshot(screen);
  std::printf("window 640 x 240:\n");
  const double windowUs = MedianMicroseconds(window, windowSnapshot, TGreyMode::TopOfBlue);
  std::printf("full screen 1920 x 1080:\n");
  const double fullUs = MedianMicroseconds(fullScreen, screenSnapshot, TGreyMode::TopOfBlue);
  std::printf("window 640 x 240, True Greys:\n");
  const double windowTrueUs = MedianMicroseconds(window, windowSnapshot, TGreyMode::Luminance);
  std::printf("full screen 1920 x 1080, True Greys:\n");
  const double fullTrueUs = MedianMicroseconds(fullScreen, screenSnapshot, TGreyMode::Luminance);

  // Last line, key=value.
  std::printf(
      "screen_pack window_us=%.0f fullscreen_us=%.0f window_truegreys_us=%.0f "
      "fullscreen_truegreys_us=%.0f\n",
      windowUs, fullUs, windowTrueUs, fullTrueUs);
  return 0;
}
