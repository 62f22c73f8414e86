/*
 * Drives PenGesture's state: Press records the start and, in absolute mode, places the pen; Move
 * turns a press into a drag once it leaves TapSlack; Release sends the last movement and the
 * closing button action. Absolute positions go out as pen packets and relative travel as signed
 * move packets split to fit a byte each.
 */
#include "tools/zem-handheld-gui/PenGesture.h"

#include <algorithm>
#include <cstdlib>

#include "protocol/Packets.h"
#include "tools/zem-handheld/PacketEncoder.h"

namespace handheld {

OutgoingPacket ButtonPacket(uint8_t action) {
  // Indexed by the action code; any code from 7 up is named "?".
  static const char* const Names[] = {"left-up",  "left-down",  "click",      "double",
                                      "right-up", "right-down", "right-click"};
  return {PacketEncoder::Command(cmdButton, action),
          std::string("button ") + (action < 7 ? Names[action] : "?")};
}

void PenGesture::PenAt(std::vector<OutgoingPacket>& out, int x, int y) {
  out.push_back({PacketEncoder::Pen(static_cast<uint16_t>(x), static_cast<uint8_t>(y)),
                 "pen " + std::to_string(x) + " " + std::to_string(y)});
  lastX_ = x;
  lastY_ = y;
}

// Relative packets carry signed bytes: a long way goes in several.
void PenGesture::MoveBy(std::vector<OutgoingPacket>& out, int x, int y) {
  // e.g. 300 right and 10 up from the last point gives moves of (127, -10), (127, 0) and (46, 0);
  // the position is updated before the loop so it holds the target even when nothing is sent.
  int dx = x - lastX_, dy = y - lastY_;
  lastX_ = x;
  lastY_ = y;
  while (dx != 0 || dy != 0) {
    const int stepX = std::clamp(dx, -128, 127), stepY = std::clamp(dy, -128, 127);
    out.push_back({PacketEncoder::Move(static_cast<int8_t>(stepX), static_cast<int8_t>(stepY)),
                   "move " + std::to_string(stepX) + " " + std::to_string(stepY)});
    dx -= stepX;
    dy -= stepY;
  }
}

std::vector<OutgoingPacket> PenGesture::Press(Button button, int x, int y) {
  std::vector<OutgoingPacket> out;
  if (active_) return out;  // a second button while one is held changes nothing
  active_ = true;
  button_ = button;
  dragging_ = false;
  buttonHeld_ = false;
  startX_ = x;
  startY_ = y;
  if (relative_) {
    // A relative press sends nothing; its point is only the base for the first move.
    lastX_ = x;
    lastY_ = y;
    return out;
  }
  PenAt(out, x, y);
  if (button == Button::Left && mouseDown_) {
    out.push_back(ButtonPacket(btnLeftDown));
    buttonHeld_ = true;
  }
  return out;
}

std::vector<OutgoingPacket> PenGesture::Move(int x, int y) {
  std::vector<OutgoingPacket> out;
  if (!active_) return out;
  // The distance sums both axes: from (10, 10), (12, 11) is still a tap and (12, 12) starts a
  // drag.
  if (!dragging_ && std::abs(x - startX_) + std::abs(y - startY_) <= TapSlack) return out;
  if (!dragging_) {
    dragging_ = true;
    if (!relative_ && button_ == Button::Left && !buttonHeld_) {
      // Sent before the pen moves, so the button goes down where Press put the pen.
      out.push_back(ButtonPacket(btnLeftDown));
      buttonHeld_ = true;
    }
  }
  if (relative_) {
    MoveBy(out, x, y);
  } else if (x != lastX_ || y != lastY_) {
    PenAt(out, x, y);
  }
  return out;
}

std::vector<OutgoingPacket> PenGesture::Release(Button button, int x, int y) {
  std::vector<OutgoingPacket> out;
  if (!active_ || button != button_) return out;
  // The release point is sent first through Move, so a drag ends where the button lets go.
  out = Move(x, y);
  active_ = false;
  if (buttonHeld_) {
    out.push_back(ButtonPacket(btnLeftUp));
  } else if (button == Button::Right) {
    // A relative drag with the right button only moved the cursor, so it clicks nothing.
    if (!dragging_ || !relative_) out.push_back(ButtonPacket(btnRightClick));
  } else if (!dragging_) {
    out.push_back(ButtonPacket(btnLeftClick));
  }
  buttonHeld_ = false;
  return out;
}

}  // namespace handheld
