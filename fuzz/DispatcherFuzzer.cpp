// The dispatcher fed a stream of blocks from the line, together with the window's state it starts
// from: the real menu items, form, mapping and screen transfer, with recording fakes of the input
// and the link.
//
// Input: 18 bytes of starting state (a flag byte, then left, top, client width and client height
// as little-endian 32-bit values, then a byte whose low bit lets the first screen request run the
// whole transfer, which is slow), then blocks, each a length byte (1 to 3, taken modulo 3) and
// that many bytes, as the reader hands them over.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "classlib/Form.h"
#include "classlib/Menu.h"
#include "protocol/Dispatcher.h"
#include "protocol/Packets.h"
#include "testsupport/FakeScreenReader.h"
#include "testsupport/NullWindowSurface.h"
#include "testsupport/RecordingInput.h"
#include "testsupport/RecordingLink.h"
#include "zem/CaptureArea.h"
#include "zem/ScreenTransfer.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

int32_t Int32At(const uint8_t* data) {
  uint32_t value = 0;
  std::memcpy(&value, data, sizeof value);
  return static_cast<int32_t>(value);
}

// A state in which the window is where a desktop could put it.
bool Ordinary(int32_t left, int32_t top, int32_t width, int32_t height) {
  return left > -100000 && left < 100000 && top > -100000 && top < 100000 && width >= 0 &&
         width < 100000 && height >= 0 && height < 100000;
}

// How far apart two sizes are in 32-bit arithmetic: nudges wrap, so INT32_MIN - 5 is 5 away.
int64_t Distance(int32_t a, int32_t b) {
  const auto d = static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
  return d < 0 ? -static_cast<int64_t>(d) : d;
}

struct TRig {
  TMenuItem mnuLandscape{"mnuLandscape", "&Landscape"};
  TMenuItem mnuPortrait{"mnuPortrait", "&Portrait"};
  TMenuItem mnuMDown{"mnuMDown", "&Always Mouse Down"};
  TMenuItem mnuFull{"mnuFull", "Use &Full Screen"};
  TMenuItem mnuRelative{"mnuRelative", "Use Relative &Movement"};
  TMenuItem mnuEnable{"mnuEnable", "Enable"};
  TMenuItem mnuMapFn{"mnuMapFn", "Map Fn to Alt"};
  TNullWindowSurface surface;
  TForm form{surface};
  TRecordingInput input;
  TRecordingLink link;
  TFakeScreenReader screen;
  int screenRequests = 0;
  bool wholeTransfer = false;

  TMappingInputs Mapping() {
    const bool full = mnuFull.Checked();
    return {form.Left(),
            form.Top(),
            form.ClientWidth(),
            form.ClientHeight(),
            mnuLandscape.Checked(),
            full,
            full ? screen.PrimaryScreen() : TRect{}};
  }

  TDispatchTarget target{mnuLandscape,
                         mnuPortrait,
                         mnuMDown,
                         mnuFull,
                         mnuRelative,
                         mnuEnable,
                         mnuMapFn,
                         form,
                         input,
                         link,
                         [this](int32_t x, int32_t y) { return MapToDesktop(Mapping(), x, y); },
                         [this] {
                           // One whole transfer per input is plenty; later requests only count.
                           if (screenRequests++ == 0 && wholeTransfer)
                             ::SendScreenImage(Mapping(), screen, link, nullptr);
                         }};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t StateSize = 18;
  if (size < StateSize) return 0;
  TRig rig;
  rig.screen.screen = {0, 0, 320, 200};
  rig.screen.colour = [](int32_t x, int32_t y) { return static_cast<uint32_t>(x * 7919 + y); };

  const uint8_t flags = data[0];
  const bool portrait = flags & 1;
  rig.mnuLandscape.SetChecked(!portrait);
  rig.mnuPortrait.SetChecked(portrait);
  rig.mnuMDown.SetChecked(flags & 2);
  rig.mnuFull.SetChecked(flags & 4);
  rig.mnuRelative.SetChecked(flags & 8);
  rig.mnuEnable.SetChecked(flags & 16);
  rig.mnuMapFn.SetChecked(flags & 32);
  rig.mnuMapFn.SetEnabled(flags & 16);
  rig.form.SetVisible(!(flags & 64));
  rig.link.open = !(flags & 128);
  rig.form.OnResize = [&rig] { rig.form.SetShape(FormShape(rig.form.Width(), rig.form.Height())); };
  rig.form.SetLeft(Int32At(data + 1));
  rig.form.SetTop(Int32At(data + 5));
  rig.form.SetClientWidth(Int32At(data + 9));
  rig.form.SetClientHeight(Int32At(data + 13));
  rig.wholeTransfer = data[17] & 1;

  const int32_t width0 = rig.form.ClientWidth();
  const int32_t height0 = rig.form.ClientHeight();
  int64_t blocks = 0;
  size_t at = StateSize;
  while (at < size) {
    const size_t length = 1 + data[at++] % 3;
    if (at + length > size) break;
    AnsiString block(reinterpret_cast<const char*>(data + at), length);
    at += length;
    ++blocks;

    const bool landscape = rig.mnuLandscape.Checked();
    const bool ordinary =
        Ordinary(rig.form.Left(), rig.form.Top(), rig.form.ClientWidth(), rig.form.ClientHeight());
    const bool absolutePen = !rig.mnuRelative.Checked() && !rig.mnuFull.Checked() &&
                             ClassifyLeadByte(data[at - length]) == TPacketKind::Pen && length == 3;
    const TMappingInputs mapping = rig.Mapping();
    const size_t eventsBefore = rig.input.events.size();

    CommPacketReceived(rig.target, block);

    // The two orientation items never disagree.
    Check(rig.mnuLandscape.Checked() != rig.mnuPortrait.Checked(), "one orientation checked");
    // An absolute pen point on the handheld's screen lands inside the capture area.
    if (absolutePen && ordinary && landscape == rig.mnuLandscape.Checked()) {
      const int32_t x = static_cast<uint8_t>(block[0]) * 256 + static_cast<uint8_t>(block[1]);
      const int32_t y = static_cast<uint8_t>(block[2]);
      if (x < HandheldWidth && y < HandheldHeight) {
        Check(rig.input.events.size() == eventsBefore + 1, "one cursor move per pen packet");
        const TInputEvent& e = rig.input.events.back();
        const int32_t left = mapping.Left + TForm::FrameSide;
        const int32_t top = mapping.Top + TForm::FrameTop;
        Check(e.kind == TInputEvent::Kind::Cursor, "a pen packet moves the cursor");
        Check(e.a >= left && e.a <= left + mapping.ClientWidth, "pen x inside the capture area");
        Check(e.b >= top && e.b <= top + mapping.ClientHeight, "pen y inside the capture area");
      }
    }
  }

  // The form's size moved by nudges of 5 and orientation swaps only.
  const int64_t budget = 5 * blocks;
  const int32_t w = rig.form.ClientWidth();
  const int32_t h = rig.form.ClientHeight();
  Check((Distance(w, width0) <= budget && Distance(h, height0) <= budget) ||
            (Distance(w, height0) <= budget && Distance(h, width0) <= budget),
        "client size changed by nudges and swaps only");
  Check(rig.form.Shape() == FormShape(rig.form.Width(), rig.form.Height()) ||
            (w == width0 && h == height0),
        "shape follows the size");

  // Replies: command packets of 3 bytes, the screen header of 3 and image blocks of 4.
  for (int32_t n : rig.link.writeSizes) Check(n == 3 || n == 4, "reply writes of 3 or 4 bytes");
  // Relative moves stay within a signed byte.
  for (const TInputEvent& e : rig.input.events) {
    if (e.kind == TInputEvent::Kind::Mouse && e.a == static_cast<int32_t>(MOUSEEVENTF_MOVE)) {
      Check(e.b >= -128 && e.b <= 128 && e.c >= -128 && e.c <= 128, "relative moves are small");
    }
  }
  return 0;
}
