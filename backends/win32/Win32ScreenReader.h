#pragma once

#include "platform/ScreenReader.h"

// The screen through GDI: one BitBlt of the region from the screen's device context into a 32-bit
// DIB section, so the whole region is taken at one moment. Colours are GetPixel's (0x00BBGGRR);
// points outside every monitor (beyond the virtual screen, or in a gap between monitors of
// different sizes) are CLR_INVALID.
class TWin32ScreenReader : public IScreenReader {
 public:
  TRect PrimaryScreen() override;
  TRect Desktop() override;
  TScreenSnapshot Snapshot(const TRect& area) override;
};
