#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "classlib/Form.h"
#include "testsupport/NullWindowSurface.h"

namespace {

// A window system with a limited coordinate range, like X: positions and sizes are clamped to
// [min, max], and sizes to at least one pixel when the range is limited at all. Records the bounds
// it is given.
class TLimitedSurface : public TNullWindowSurface {
 public:
  TLimitedSurface(int32_t min, int32_t max) : min_(min), max_(max) {}
  TBounds Fit(const TBounds& b) const override {
    return {std::clamp(b.left, min_, max_), std::clamp(b.top, min_, max_),
            std::clamp(b.width, MinSize(), max_), std::clamp(b.height, MinSize(), max_)};
  }
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override {
    shown.push_back({left, top, width, height});
  }
  std::vector<TBounds> shown;

 private:
  int32_t MinSize() const { return min_ == INT32_MIN ? INT32_MIN : 1; }
  int32_t min_;
  int32_t max_;
};

struct TFormFixture : ::testing::Test {
  explicit TFormFixture(int32_t min = INT32_MIN, int32_t max = INT32_MAX) : surface(min, max) {
    form.OnResize = [this] { resizes.push_back({form.ClientWidth(), form.ClientHeight()}); };
  }
  TLimitedSurface surface;
  TForm form{surface};
  std::vector<std::pair<int32_t, int32_t>> resizes;
};

using FormTest = TFormFixture;

TEST_F(FormTest, WhatASetterSetsIsReadBackAtOnceAndShown) {
  form.SetLeft(300);
  form.SetTop(250);
  form.SetClientWidth(640);
  form.SetClientHeight(240);
  EXPECT_EQ(form.Left(), 300);
  EXPECT_EQ(form.Top(), 250);
  EXPECT_EQ(form.Width(), 648);
  EXPECT_EQ(form.Height(), 287);
  EXPECT_EQ(surface.shown.back(), (TBounds{300, 250, 648, 287}));
  EXPECT_EQ(resizes, (std::vector<std::pair<int32_t, int32_t>>{{640, 0}, {640, 240}}));

  // A swap of the sides, width first: each step is the model's at once.
  form.SetClientWidth(240);
  EXPECT_EQ(form.ClientWidth(), 240);
  form.SetClientHeight(640);
  EXPECT_EQ(surface.shown.back(), (TBounds{300, 250, 248, 687}));
  // Setting the same size again is no resize.
  resizes.clear();
  form.SetClientWidth(240);
  EXPECT_TRUE(resizes.empty());
}

TEST_F(FormTest, AReportOfWhatTheModelHoldsChangesNothing) {
  form.SetLeft(10);
  form.SetClientWidth(640);
  form.SetClientHeight(240);
  resizes.clear();
  form.UserResized(648, 287);
  form.UserMoved(10, 0);
  EXPECT_TRUE(resizes.empty());
  form.UserResized(700, 300);
  EXPECT_EQ(form.ClientWidth(), 692);
  EXPECT_EQ(form.ClientHeight(), 253);
  EXPECT_EQ(resizes.size(), 1u);
}

TEST_F(FormTest, ExtremeSizesAndPositionsDoNotOverflow) {
  // A saved client width near the top of the range, then one step wider and one narrower.
  form.SetClientWidth(2147483641);
  EXPECT_EQ(form.ClientWidth(), 2147483641);
  EXPECT_EQ(form.Width(), INT32_MAX);
  form.SetClientHeight(INT32_MAX);
  EXPECT_EQ(form.Height(), INT32_MAX);
  form.SetClientHeight(INT32_MIN);
  EXPECT_EQ(form.Height(), INT32_MIN + TForm::FrameTop + TForm::FrameSide);
  form.SetHeight(INT32_MIN);
  EXPECT_EQ(form.ClientHeight(), INT32_MIN);
  form.SetWidth(INT32_MAX);
  EXPECT_EQ(form.ClientWidth(), INT32_MAX - 2 * TForm::FrameSide);
  form.UserResized(INT32_MIN, INT32_MIN);
  EXPECT_EQ(form.ClientWidth(), INT32_MIN);
  form.SetLeft(INT32_MIN);
  form.SetTop(INT32_MAX);
  EXPECT_EQ(form.Left(), INT32_MIN);
  EXPECT_EQ(form.Top(), INT32_MAX);
}

struct FormOnLimitedSurfaceTest : TFormFixture {
  FormOnLimitedSurfaceTest() : TFormFixture(-32767, 32767) {}
};

TEST_F(FormOnLimitedSurfaceTest, TheModelFollowsOnlyWhatTheWindowSystemCannotShow) {
  form.SetLeft(-5000);
  EXPECT_EQ(form.Left(), -5000) << "a place the window system can show is kept as set";
  form.SetLeft(-100000);
  EXPECT_EQ(form.Left(), -32767);
  form.SetTop(40000);
  EXPECT_EQ(form.Top(), 32767);

  form.SetClientWidth(2147483641);
  EXPECT_EQ(form.Width(), 32767);
  EXPECT_EQ(form.ClientWidth(), 32767 - 8);
  EXPECT_EQ(surface.shown.back(), (TBounds{-32767, 32767, 32767, 47}));
  // A client height that gives no window at all: the window is one pixel high.
  form.SetClientHeight(-100);
  EXPECT_EQ(form.Height(), 1);
  EXPECT_EQ(form.ClientHeight(), 1 - 47);
  EXPECT_EQ(resizes.back(), (std::pair<int32_t, int32_t>{32759, -46}));
}

}  // namespace
