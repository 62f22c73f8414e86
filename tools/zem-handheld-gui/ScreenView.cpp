/*
 * Shows the handheld's screen at zoom 1 or 2 and turns the pointer and keyboard over it into
 * outgoing packets, emitted through send. Mouse events are mapped to handheld pixels and passed to
 * the PenGesture; Shift, Ctrl and Alt become press and release commands kept in step with the
 * keys, and other keys go through KeyPackets. Empty packet lists are never emitted.
 */
#include "tools/zem-handheld-gui/ScreenView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "protocol/Packets.h"
#include "tools/zem-handheld/Cp1252.h"
#include "tools/zem-handheld/PacketEncoder.h"

namespace handheld {

ScreenView::ScreenView(QWidget* parent)
    : QWidget(parent), image_(HandheldWidth, HandheldHeight, QImage::Format_Grayscale8) {
  // White until the first screen arrives.
  image_.fill(0xFF);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::CrossCursor);
  SetZoom(1);
}

void ScreenView::SetZoom(int zoom) {
  zoom_ = std::clamp(zoom, 1, 2);
  setFixedSize(HandheldWidth * zoom_, HandheldHeight * zoom_);
  update();
}

void ScreenView::ShowImage(const QByteArray& image) {
  // Anything but a full image is ignored, keeping the last one shown.
  if (image.size() != ScreenImageSize) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(image.constData());
  for (int y = 0; y < HandheldHeight; ++y) {
    uchar* row = image_.scanLine(y);
    for (int x = 0; x < HandheldWidth; x += 2) {
      // Each byte holds two pixels, the left one in its high nibble; times 17 spreads 0 to 15 over
      // 0 to 255, so 0xF0 gives white then black.
      const uint8_t pair = bytes[(y * HandheldWidth + x) / 2];
      row[x] = static_cast<uchar>((pair >> 4) * 17);
      row[x + 1] = static_cast<uchar>((pair & 0x0F) * 17);
    }
  }
  update();
}

void ScreenView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // drawImage stretches the image over the widget's fixed size, which is what zooms it.
  painter.drawImage(rect(), image_);
}

QPoint ScreenView::HandheldPoint(const QPointF& position) const {
  // e.g. at zoom 2 a drag out to (1300, -5) comes back as (639, 0).
  const int x = std::clamp(static_cast<int>(position.x()) / zoom_, 0, HandheldWidth - 1);
  const int y = std::clamp(static_cast<int>(position.y()) / zoom_, 0, HandheldHeight - 1);
  return {x, y};
}

void ScreenView::Emit(std::vector<OutgoingPacket> packets) {
  if (!packets.empty()) emit send(std::move(packets));
}

namespace {
// Only left and right buttons count; for any other, out is left unset and false returned.
bool PenButton(Qt::MouseButton button, PenGesture::Button& out) {
  if (button == Qt::LeftButton)
    out = PenGesture::Button::Left;
  else if (button == Qt::RightButton)
    out = PenGesture::Button::Right;
  else
    return false;
  return true;
}
}  // namespace

void ScreenView::mousePressEvent(QMouseEvent* event) {
  // Focus is taken even for a button the pen ignores, so keys go to the screen.
  setFocus(Qt::MouseFocusReason);
  PenGesture::Button button;
  if (!PenButton(event->button(), button)) return;
  const QPoint p = HandheldPoint(event->position());
  Emit(pen_.Press(button, p.x(), p.y()));
}

void ScreenView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = HandheldPoint(event->position());
  // PenGesture::Move returns nothing while no press is under way.
  Emit(pen_.Move(p.x(), p.y()));
}

void ScreenView::mouseReleaseEvent(QMouseEvent* event) {
  PenGesture::Button button;
  if (!PenButton(event->button(), button)) return;
  const QPoint p = HandheldPoint(event->position());
  Emit(pen_.Release(button, p.x(), p.y()));
}

void ScreenView::Modifier(int key, bool press) {
  // Any key other than Shift or Control is taken as Alt, the handheld's Fn.
  bool* held = key == Qt::Key_Shift ? &shift_ : key == Qt::Key_Control ? &ctrl_ : &fn_;
  // A state already held sends nothing, so auto-repeated presses and the releases on focus loss
  // send only changes.
  if (*held == press) return;
  *held = press;
  const uint8_t code = key == Qt::Key_Shift ? cmdShift : key == Qt::Key_Control ? cmdCtrl : cmdFn;
  const char* name = key == Qt::Key_Shift ? "shift" : key == Qt::Key_Control ? "ctrl" : "fn";
  Emit({{PacketEncoder::Command(code, press ? 1 : 0),
         std::string(name) + (press ? " press" : " release")}});
}

// Shift, Ctrl and Alt (the handheld's Fn) go down and up as the keys do.
void ScreenView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt) {
    Modifier(key, true);
    return;
  }
  QString text = event->text();
  // With Ctrl held the text is a control character; the handheld sends the letter itself.
  if (key >= Qt::Key_A && key <= Qt::Key_Z && (text.isEmpty() || text[0].unicode() < 0x20)) {
    text = QChar(static_cast<char16_t>('a' + (key - Qt::Key_A)));
  }
  Emit(KeyPackets(key, text));
}

void ScreenView::keyReleaseEvent(QKeyEvent* event) {
  const int key = event->key();
  if (!event->isAutoRepeat() &&
      (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt)) {
    Modifier(key, false);
  }
}

// Keys let go while the window had no focus would stay held on the PC: let them go now.
void ScreenView::focusOutEvent(QFocusEvent* event) {
  for (int key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt}) Modifier(key, false);
  QWidget::focusOutEvent(event);
}

std::vector<OutgoingPacket> KeyPackets(int qtKey, const QString& text) {
  struct Special {
    int key;
    uint8_t argument;
    const char* name;
  };
  static const Special Specials[] = {
      {Qt::Key_Left, keyLeft, "left"},
      {Qt::Key_Right, keyRight, "right"},
      {Qt::Key_Up, keyUp, "up"},
      {Qt::Key_Down, keyDown, "down"},
      {Qt::Key_Escape, keyEscape, "escape"},
      {Qt::Key_Delete, keyShiftDelete, "delete"},
  };
  for (const Special& s : Specials) {
    // Special keys are matched first, and their text is never sent.
    if (s.key == qtKey) {
      return {
          {PacketEncoder::Command(cmdSpecialKey, s.argument), std::string("special ") + s.name}};
    }
  }
  std::vector<OutgoingPacket> out;
  for (const char32_t c : text.toUcs4()) {
    const int byte = Cp1252::ByteOf(c);
    if (byte < 0) continue;  // no such key on the handheld
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%02X", byte);
    // The log shows printable ASCII as the character itself, except the blank, quote and hash,
    // which show in hex like every other byte: "key A" but "key 0x20".
    out.push_back({PacketEncoder::Command(cmdKey, static_cast<uint8_t>(byte)),
                   std::string("key ") + (byte > 0x20 && byte < 0x7F && byte != '"' && byte != '#'
                                              ? std::string(1, static_cast<char>(byte))
                                              : std::string(hex))});
  }
  return out;
}

}  // namespace handheld
