#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <vector>

#include "tools/zem-handheld-gui/PenGesture.h"

namespace handheld {

// The handheld's 640 x 240 screen: the last screen answer in its 16 greys, at 1x or 2x. The pointer
// over it is the pen, and keys typed while it has the focus are the handheld's keyboard.
class ScreenView : public QWidget {
  Q_OBJECT

 public:
  explicit ScreenView(QWidget* parent = nullptr);

  void SetZoom(int zoom);
  int Zoom() const { return zoom_; }
  // Shows a screen answer: 76 800 bytes, two 4-bit greys a byte, the even column high.
  void ShowImage(const QByteArray& image);
  // The grey (0-15) shown at a handheld pixel.
  int GreyAt(int x, int y) const { return image_.pixelColor(x, y).red() / 17; }

  PenGesture& Pen() { return pen_; }

 signals:
  void send(std::vector<handheld::OutgoingPacket> packets);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QPoint HandheldPoint(const QPointF& position) const;
  void Emit(std::vector<OutgoingPacket> packets);
  void Modifier(int key, bool press);

  QImage image_;
  int zoom_ = 1;
  PenGesture pen_;
  bool shift_ = false, ctrl_ = false, fn_ = false;  // held on the handheld's side
};

// The packets of a key typed on the handheld: a special key, or a character through code page 1252.
// Returns nothing for a key the handheld has no packet for.
std::vector<OutgoingPacket> KeyPackets(int qtKey, const QString& text);

}  // namespace handheld
