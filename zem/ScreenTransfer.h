#pragma once

#include <cstdint>
#include <functional>

#include "comthread/SerialLink.h"
#include "platform/ScreenReader.h"
#include "platform/Types.h"
#include "protocol/Packets.h"
#include "zem/CaptureArea.h"

// The screen image sent to the handheld: 640 x 240 pixels in the handheld's landscape frame, raster
// order, two 4-bit pixels a byte (the even column in the high nibble). By default a pixel's value
// is bits 20-23 of the 0x00BBGGRR colour at its mapped desktop point, that is the top four bits of
// blue; the handheld and its users' habits rely on that. "True Greys" takes the colour's luminance
// instead, with the same bytes on the wire.

constexpr int ScreenHeaderSize = 3;                                  // FF FF FF
constexpr int ScreenBlockSize = 4;                                   // bytes per write
constexpr int ScreenBlockCount = ScreenImageSize / ScreenBlockSize;  // 19 200

// How a colour becomes one of the handheld's 16 greys (0 black, 15 white).
enum class TGreyMode {
  TopOfBlue,  // bits 20-23 of the colour: red and green are not seen at all
  Luminance,  // Rec. 709 luminance in linear light, re-encoded with the sRGB curve
};

// The grey of one 0x00BBGGRR colour. CLR_INVALID (a point off the screen) is 15 in either mode.
// Luminance is weighed in linear light because the 16 greys are evenly spaced in lightness:
// weighing the gamma-encoded components instead makes saturated colours too dark, so red, blue and
// magenta text on black all but vanish.
uint8_t GreyOf(uint32_t colour, TGreyMode mode);

// The smallest desktop rectangle holding every point that a pixel of the image is read from.
TRect SampledArea(const TMappingInputs& inputs);

// Packs the 76 800-byte image from one snapshot. Each pixel takes the colour at MapToDesktop of its
// column and row; a point outside the snapshot counts as CLR_INVALID, all bits set. With the top of
// blue, the second pixel of a byte goes in unmasked, so CLR_INVALID there makes the whole byte
// 0xFF.
void PackScreenImage(const TMappingInputs& inputs, const TScreenSnapshot& snapshot, uint8_t* image,
                     TGreyMode mode = TGreyMode::TopOfBlue);

// Sends the screen answer: FF FF FF, then the image in 19 200 writes of 4 bytes. An error of the
// header write leaves at once; an error of a block write loses that block and the transfer goes on.
// The screen is read in one snapshot, clipped to the whole desktop; a screen that cannot be read
// answers as if every point lay outside it (all bits set). progress, if set, is called after every
// block write with the number of blocks done; when it answers false no further block is sent (the
// program is ending, say).
void SendScreenImage(const TMappingInputs& inputs, IScreenReader& screen, ISerialLink& link,
                     const std::function<bool(int blocksDone)>& progress,
                     TGreyMode mode = TGreyMode::TopOfBlue);
