#pragma once

#include <cstdint>

// The probe window's pattern: red is the low byte of x, green the low byte of y; blue's top four
// bits (the grey level the handheld is sent) change from each pixel to the next, its low four bits
// hold the high bits of x and y.
inline uint32_t ProbePatternXrgb(int32_t x, int32_t y) {
  const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
  const uint32_t red = ux & 0xFF;
  const uint32_t green = uy & 0xFF;
  const uint32_t blue = ((ux + uy) & 0xF) << 4 | (((ux >> 8) << 2 | (uy >> 8)) & 0xF);
  return red << 16 | green << 8 | blue;
}

// The grey level the screen answer gives a point of the pattern.
inline uint8_t ProbePatternLevel(int32_t x, int32_t y) {
  return static_cast<uint8_t>((static_cast<uint32_t>(x) + static_cast<uint32_t>(y)) & 0xF);
}

// The same colour as a screen reading answers it: 0x00BBGGRR.
inline uint32_t ProbePatternColorValue(int32_t x, int32_t y) {
  const uint32_t xrgb = ProbePatternXrgb(x, y);
  return (xrgb & 0xFF) << 16 | (xrgb & 0xFF00) | (xrgb >> 16 & 0xFF);
}
