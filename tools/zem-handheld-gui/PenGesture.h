#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace handheld {

// One packet to send and how the log names it (in the words of zem-handheld's commands).
struct OutgoingPacket {
  std::string bytes;
  std::string text;
};

// Turns the pointer over the handheld's screen into the packets the handheld's pen makes.
// Coordinates are handheld pixels (0-639, 0-239); the caller clamps them.
//
// Absolute movement: pressing puts the pen at the point. A left press released where it started
// is a tap, a click; one that moves further than a few pixels is a drag: the button goes down
// where the pen first touched, the pen follows, and the button goes up at the end. A right press
// is a right click where it is released. With "always mouse down" on, every left touch holds the
// button from the start.
//
// Relative movement: the pen moves the cursor by how far it travels, like a touchpad, without a
// button; a tap is a click, a right tap a right click.
class PenGesture {
 public:
  enum class Button { Left, Right };

  // Pixels a press may wander and still count as a tap.
  static constexpr int TapSlack = 3;

  void SetRelative(bool relative) { relative_ = relative; }
  void SetMouseDown(bool mouseDown) { mouseDown_ = mouseDown; }

  std::vector<OutgoingPacket> Press(Button button, int x, int y);
  std::vector<OutgoingPacket> Move(int x, int y);
  std::vector<OutgoingPacket> Release(Button button, int x, int y);

  bool Active() const { return active_; }

 private:
  void PenAt(std::vector<OutgoingPacket>& out, int x, int y);
  void MoveBy(std::vector<OutgoingPacket>& out, int x, int y);

  bool relative_ = false;
  bool mouseDown_ = false;
  bool active_ = false;
  Button button_ = Button::Left;
  bool buttonHeld_ = false;  // a left-down went out
  bool dragging_ = false;
  int startX_ = 0, startY_ = 0;
  int lastX_ = 0, lastY_ = 0;  // where the pen was last sent (absolute) or seen (relative)
};

// The packets of one button action, FF 02 n, and its name.
OutgoingPacket ButtonPacket(uint8_t action);

}  // namespace handheld
