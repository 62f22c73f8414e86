#pragma once

#include <cstdint>

// The probe window's pattern: every point of a window up to 4096 x 4096 has a colour of its own.
// Red is the low byte of x, green the low byte of y, blue the high nibbles of both.
inline uint32_t ProbePatternXrgb(int32_t x, int32_t y) {
  const uint32_t red = static_cast<uint32_t>(x) & 0xFF;
  const uint32_t green = static_cast<uint32_t>(y) & 0xFF;
  const uint32_t blue =
      ((static_cast<uint32_t>(x) >> 8 & 0xF) << 4) | (static_cast<uint32_t>(y) >> 8 & 0xF);
  return red << 16 | green << 8 | blue;
}

// The same colour as a screen reading answers it: 0x00BBGGRR.
inline uint32_t ProbePatternColorValue(int32_t x, int32_t y) {
  const uint32_t xrgb = ProbePatternXrgb(x, y);
  return (xrgb & 0xFF) << 16 | (xrgb & 0xFF00) | (xrgb >> 16 & 0xFF);
}
