/*
 * Draws the window's own frame and runs moves and resizes for a frameless window. The caption
 * strip paints the caption, then the status text elided into what room is left, and keeps the
 * close button at its right end. The frame window fills itself with the frame colour and places
 * the strip and the menu bar across the band on each resize. A left press on a border or on the
 * caption strip first asks the window system to carry out the drag; if that is refused, the press
 * records the pointer and the start geometry, each later move turns them into a target rectangle
 * for OnDragGeometry, and the release ends the drag.
 */
#include "backends/qt/FrameWindow.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

#include "classlib/Form.h"

namespace {

// The band: a 2-pixel edge, the caption strip, the menu bar and a 1-pixel line above the hole.
constexpr int kCaptionTop = 2;
constexpr int kCaptionHeight = 18;
constexpr int kMenuBarTop = kCaptionTop + kCaptionHeight;
constexpr int kMenuBarHeight = 22;
// The caption rows and the menu bar rows (2 + 18 + 22 = 42) must end strictly above FrameTop, so
// at least one row is left for the line above the hole.
static_assert(kMenuBarTop + kMenuBarHeight < TForm::FrameTop, "the band must hold its rows");

constexpr int kCloseButtonWidth = 18;
constexpr int kTextPixelSize = 12;

// Smallest outer size a user drag may give: the frame plus a small hole.
constexpr QSize kMinimumDragSize{2 * TForm::FrameSide + 48,
                                 TForm::FrameTop + TForm::FrameSide + 16};

const QColor kFrameColour{0x2b, 0x5b, 0x84};
const QColor kCaptionTextColour{Qt::white};
const QColor kStatusTextColour{0xdd, 0xe6, 0xee};

// A pixel size rather than a point size, so the text keeps the same height in pixels whatever the
// screen's DPI.
QFont BandFont(bool bold) {
  QFont font;
  font.setPixelSize(kTextPixelSize);
  font.setBold(bold);
  return font;
}

}  // namespace

TCaptionStrip::TCaptionStrip(QWidget* parent) : QWidget(parent) {
  closeButton_ = new QToolButton(this);
  closeButton_->setObjectName("closeButton");
  closeButton_->setText(QString(QChar(0x00D7)));  // multiplication sign, drawn as a cross
  closeButton_->setToolTip("Close");
  closeButton_->setAutoRaise(true);
  // A click on the button takes no keyboard focus.
  closeButton_->setFocusPolicy(Qt::NoFocus);
  closeButton_->setFont(BandFont(true));
  QPalette palette = closeButton_->palette();
  palette.setColor(QPalette::ButtonText, kCaptionTextColour);
  closeButton_->setPalette(palette);
}

void TCaptionStrip::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void TCaptionStrip::SetStatusText(const QString& text) {
  status_ = text;
  update();
}

void TCaptionStrip::resizeEvent(QResizeEvent*) {
  // The button fills the rightmost 18 pixels at the strip's full height; paintEvent keeps its text
  // 4 pixels clear of them.
  closeButton_->setGeometry(width() - kCloseButtonWidth, 0, kCloseButtonWidth, height());
}

void TCaptionStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int textRight = width() - kCloseButtonWidth - 4;

  const QFont captionFont = BandFont(true);
  painter.setFont(captionFont);
  painter.setPen(kCaptionTextColour);
  // On a strip too narrow for the margins the width is held at zero rather than going negative.
  const QRect captionRect(2, 0, std::max(0, textRight - 2), height());
  QRect used;
  painter.drawText(captionRect, Qt::AlignLeft | Qt::AlignVCenter, caption_, &used);

  // The status text starts 12 pixels after the caption's drawn text. For a strip 200 wide,
  // textRight is 178; a caption ending at x 90 gives statusLeft 102 and 76 pixels for the elided
  // status. When nothing fits, no status is drawn.
  const int statusLeft = caption_.isEmpty() ? 2 : used.right() + 12;
  if (status_.isEmpty() || statusLeft >= textRight) return;
  const QFont statusFont = BandFont(false);
  painter.setFont(statusFont);
  painter.setPen(kStatusTextColour);
  const QRect statusRect(statusLeft, 0, textRight - statusLeft, height());
  const QString shown =
      QFontMetrics(statusFont).elidedText(status_, Qt::ElideRight, statusRect.width());
  painter.drawText(statusRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

TFrameWindow::TFrameWindow() {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  // Moves without a pressed button reach mouseMoveEvent too, which shows the resize cursors over
  // the borders.
  setMouseTracking(true);

  captionStrip_ = new TCaptionStrip(this);
  QObject::connect(&captionStrip_->CloseButton(), &QToolButton::clicked, [this] {
    if (OnClose) OnClose();
  });

  menuBar_ = new QMenuBar(this);
  // A global menu service would take the bar out of the window; it belongs in the band.
  menuBar_->setNativeMenuBar(false);
  menuBar_->setFont(BandFont(false));
}

QRect TFrameWindow::ResizedGeometry(const QRect& start, Qt::Edges edges, QPoint delta,
                                    QSize minimum) {
  QRect r = start;
  if (edges & Qt::LeftEdge) {
    // The left edge follows the pointer but stops where the width would fall below minimum. With
    // start left 100, right 399, minimum width 100 and delta.x 250, the new left is min(350, 300)
    // = 300, leaving 100 pixels; QRect's right is inclusive, hence the +1.
    r.setLeft(std::min(start.left() + delta.x(), start.right() + 1 - minimum.width()));
  }
  if (edges & Qt::RightEdge) {
    r.setRight(std::max(start.right() + delta.x(), start.left() - 1 + minimum.width()));
  }
  if (edges & Qt::TopEdge) {
    r.setTop(std::min(start.top() + delta.y(), start.bottom() + 1 - minimum.height()));
  }
  if (edges & Qt::BottomEdge) {
    r.setBottom(std::max(start.bottom() + delta.y(), start.top() - 1 + minimum.height()));
  }
  return r;
}

void TFrameWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kFrameColour);
}

void TFrameWindow::resizeEvent(QResizeEvent*) {
  const int bandWidth = std::max(0, width() - 2 * TForm::FrameSide);
  captionStrip_->setGeometry(TForm::FrameSide, kCaptionTop, bandWidth, kCaptionHeight);
  menuBar_->setGeometry(TForm::FrameSide, kMenuBarTop, bandWidth, kMenuBarHeight);
}

Qt::Edges TFrameWindow::EdgesAt(QPoint pos) const {
  Qt::Edges edges;
  if (pos.x() < TForm::FrameSide) edges |= Qt::LeftEdge;
  if (pos.x() >= width() - TForm::FrameSide) edges |= Qt::RightEdge;
  // Only the 2-pixel edge above the caption counts as the top border; the rest of the band belongs
  // to the caption strip and the menu bar.
  if (pos.y() < kCaptionTop) edges |= Qt::TopEdge;
  if (pos.y() >= height() - TForm::FrameSide) edges |= Qt::BottomEdge;
  return edges;
}

void TFrameWindow::UpdateCursor(Qt::Edges edges) {
  const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
  const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
  if (horizontal && vertical) {
    // The top-left and bottom-right corners take the falling diagonal; the two other corners take
    // the rising one.
    const bool falling = ((edges & Qt::LeftEdge) && (edges & Qt::TopEdge)) ||
                         ((edges & Qt::RightEdge) && (edges & Qt::BottomEdge));
    setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
  } else if (horizontal) {
    setCursor(Qt::SizeHorCursor);
  } else if (vertical) {
    setCursor(Qt::SizeVerCursor);
  } else {
    unsetCursor();
  }
}

void TFrameWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  const Qt::Edges edges = EdgesAt(pos);
  QWindow* window = windowHandle();
  if (edges) {
    // A false return means the window system will not run the drag, so the window is moved by hand
    // below.
    if (window != nullptr && window->startSystemResize(edges)) {
      if (OnSystemDrag) OnSystemDrag();
      return;
    }
    drag_ = TDrag::Resize;
    dragEdges_ = edges;
  } else if (captionStrip_->geometry().contains(pos)) {
    if (window != nullptr && window->startSystemMove()) {
      if (OnSystemDrag) OnSystemDrag();
      return;
    }
    drag_ = TDrag::Move;
  } else {
    return;
  }
  // No window manager: the window follows the pointer by hand.
  dragStartGlobal_ = event->globalPosition().toPoint();
  // The start geometry comes from the window system when GeometryOnScreen is set, since Qt's
  // geometry can differ from where the window really is.
  dragStartGeometry_ = GeometryOnScreen ? GeometryOnScreen() : geometry();
}

void TFrameWindow::mouseMoveEvent(QMouseEvent* event) {
  if (drag_ == TDrag::None) {
    UpdateCursor(EdgesAt(event->position().toPoint()));
    return;
  }
  DragTo(event->globalPosition().toPoint());
}

void TFrameWindow::DragTo(QPoint pointer) {
  const QPoint delta = pointer - dragStartGlobal_;
  // Each target is worked out from the geometry at the start of the drag and the whole distance
  // the pointer has gone since.
  const QRect target = drag_ == TDrag::Move ? dragStartGeometry_.translated(delta)
                                            : ResizedGeometry(dragStartGeometry_, dragEdges_, delta,
                                                              kMinimumDragSize);
  const QRect now = GeometryOnScreen ? GeometryOnScreen() : geometry();
  // A target equal to the present geometry is not reported, so the owner is not asked to apply a
  // change that is not one.
  if (target != now && OnDragGeometry) OnDragGeometry(target);
}

void TFrameWindow::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing any other button leaves a drag by hand running.
  if (event->button() == Qt::LeftButton) drag_ = TDrag::None;
}

void TFrameWindow::closeEvent(QCloseEvent* event) {
  // Closing the window ends the program the program's way; the window itself stays until then.
  event->ignore();
  if (OnClose) OnClose();
}
