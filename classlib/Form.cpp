#include "classlib/Form.h"

#include <algorithm>
#include <limits>

namespace {

int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

int32_t TForm::OuterWidth(int32_t clientWidth) {
  return Saturate(int64_t{clientWidth} + 2 * FrameSide);
}

int32_t TForm::OuterHeight(int32_t clientHeight) {
  return Saturate(int64_t{clientHeight} + FrameTop + FrameSide);
}

int32_t TForm::ClientWidthOf(int32_t width) {
  return Saturate(int64_t{width} - 2 * FrameSide);
}

int32_t TForm::ClientHeightOf(int32_t height) {
  return Saturate(int64_t{height} - FrameTop - FrameSide);
}

void TForm::SetLeft(int32_t left) {
  Place(left, top_, clientWidth_, clientHeight_);
}

void TForm::SetTop(int32_t top) {
  Place(left_, top, clientWidth_, clientHeight_);
}

void TForm::SetWidth(int32_t width) {
  SetClientWidth(ClientWidthOf(width));
}

void TForm::SetHeight(int32_t height) {
  SetClientHeight(ClientHeightOf(height));
}

void TForm::SetClientWidth(int32_t width) {
  if (width == clientWidth_) return;
  Place(left_, top_, width, clientHeight_);
}

void TForm::SetClientHeight(int32_t height) {
  if (height == clientHeight_) return;
  Place(left_, top_, clientWidth_, height);
}

void TForm::SetVisible(bool visible) {
  visible_ = visible;
  surface_.SetVisible(visible);
}

void TForm::SetCaption(const std::string& caption) {
  caption_ = caption;
  surface_.SetCaption(caption);
}

void TForm::SetShape(const TWindowShape& shape) {
  shape_ = shape;
  surface_.SetShape(shape);
}

void TForm::UserMoved(int32_t left, int32_t top) {
  left_ = left;
  top_ = top;
}

void TForm::UserResized(int32_t width, int32_t height) {
  const int32_t clientWidth = ClientWidthOf(width);
  const int32_t clientHeight = ClientHeightOf(height);
  if (clientWidth == clientWidth_ && clientHeight == clientHeight_) return;
  clientWidth_ = clientWidth;
  clientHeight_ = clientHeight;
  Resized();
}

void TForm::Place(int32_t left, int32_t top, int32_t clientWidth, int32_t clientHeight) {
  const TBounds wanted{left, top, OuterWidth(clientWidth), OuterHeight(clientHeight)};
  const TBounds shown = surface_.Fit(wanted);
  // Where the surface shows the value asked for, the model keeps it as it was given (an outer size
  // that reads saturated included); elsewhere it takes what is shown.
  left_ = shown.left;
  top_ = shown.top;
  const int32_t oldWidth = clientWidth_;
  const int32_t oldHeight = clientHeight_;
  clientWidth_ = shown.width == wanted.width ? clientWidth : ClientWidthOf(shown.width);
  clientHeight_ = shown.height == wanted.height ? clientHeight : ClientHeightOf(shown.height);
  surface_.SetBounds(shown.left, shown.top, shown.width, shown.height);
  if (clientWidth_ != oldWidth || clientHeight_ != oldHeight) Resized();
}

void TForm::Resized() {
  if (OnResize) OnResize();
}
