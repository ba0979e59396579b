#include "vtkFilledCaptionActor2D.h"

#include <gtest/gtest.h>

#include <vtkConeSource.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkProperty2D.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkWindowToImageFilter.h>

#include <cstdlib>

namespace
{

const int kSize = 200;

struct Pixels
{
  vtkNew<vtkImageData> image;
  const unsigned char* At(int x, int y) const
  {
    return static_cast<const unsigned char*>(image->GetScalarPointer(x, y, 0));
  }
  bool IsGrey(int x, int y) const
  {
    const unsigned char* p = At(x, y);
    return std::abs(p[0] - 128) <= 3 && std::abs(p[1] - 128) <= 3 && std::abs(p[2] - 128) <= 3;
  }
  bool IsWhite(int x, int y) const
  {
    const unsigned char* p = At(x, y);
    return p[0] > 240 && p[1] > 240 && p[2] > 240;
  }
  bool IsBlack(int x, int y) const
  {
    const unsigned char* p = At(x, y);
    return p[0] < 10 && p[1] < 10 && p[2] < 10;
  }
  // Anti-aliased text: clearly brighter than the grey fill.
  bool IsBright(int x, int y) const
  {
    const unsigned char* p = At(x, y);
    return p[0] > 160 && p[1] > 160 && p[2] > 160;
  }
};

// Renders one caption attached to the world origin, which the default camera puts in the middle
// of the window, and returns the window's picture (origin at the lower left, like display coordinates).
void RenderCaption(vtkFilledCaptionActor2D* caption, Pixels& out)
{
  vtkNew<vtkRenderer> renderer;
  renderer->SetBackground(0, 0, 0);
  renderer->AddViewProp(caption);
  vtkNew<vtkRenderWindow> window;
  window->SetSize(kSize, kSize);
  window->SetMultiSamples(0); // crisp edges to test pixels against
  window->AddRenderer(renderer);
  window->Render();
  vtkNew<vtkWindowToImageFilter> grab;
  grab->SetInput(window);
  grab->SetInputBufferTypeToRGB();
  grab->ReadFrontBufferOff();
  grab->Update();
  out.image->DeepCopy(grab->GetOutput());
  renderer->RemoveViewProp(caption);
  window->Finalize();
}

} // namespace

TEST(vtkFilledCaptionActor2DGui, BoxIsFilledGreyAndOutlinedWhiteWithTheTextOnTop)
{
  vtkNew<vtkFilledCaptionActor2D> caption;
  caption->SetCaption("ROI 1");
  caption->LeaderOff();
  Pixels pixels;
  RenderCaption(caption, pixels);
  ASSERT_EQ(pixels.image->GetDimensions()[0], kSize);

  // The box runs from 10 pixels beside the point (100, 100) to a quarter of the width and a tenth of
  // the height further: (110, 110) to (160, 130). The text sits at its lower left.
  for (int y = 118; y <= 126; y++)
    for (int x = 135; x <= 156; x++)
      ASSERT_TRUE(pixels.IsGrey(x, y)) << "fill at " << x << ", " << y;
  int bright = 0;
  for (int y = 105; y <= 125; y++)
    for (int x = 112; x <= 135; x++)
      bright += pixels.IsBright(x, y);
  EXPECT_GT(bright, 5) << "text drawn over the fill";

  // The outline: the rows of the bottom and top edges are white along the box.
  for (int edgeY : {110, 130})
  {
    int whiteRun = 0;
    for (int x = 115; x <= 155; x++)
      whiteRun += pixels.IsWhite(x, edgeY) || pixels.IsWhite(x, edgeY - 1);
    EXPECT_EQ(whiteRun, 41) << "edge at y " << edgeY;
  }
  // Nothing outside the box.
  EXPECT_FALSE(pixels.IsWhite(60, 60) || pixels.IsGrey(60, 60));
  EXPECT_FALSE(pixels.IsWhite(170, 120) || pixels.IsGrey(170, 120));
  // The shared 2-D property was last set to the outline colour.
  EXPECT_EQ(caption->GetProperty()->GetColor()[1], 1.0);
}

TEST(vtkFilledCaptionActor2DGui, WithoutBorderOnlyTheTextIsDrawn)
{
  vtkNew<vtkFilledCaptionActor2D> caption;
  caption->SetCaption("ROI 1");
  caption->LeaderOff();
  caption->BorderOff();
  Pixels pixels;
  RenderCaption(caption, pixels);
  for (int y = 118; y <= 126; y++)
    for (int x = 135; x <= 156; x++)
      ASSERT_TRUE(pixels.IsBlack(x, y)) << "no fill at " << x << ", " << y;
  int bright = 0;
  for (int y = 105; y <= 125; y++)
    for (int x = 112; x <= 135; x++)
      bright += pixels.IsBright(x, y);
  EXPECT_GT(bright, 5) << "the text itself";
  for (int x = 115; x <= 155; x++)
    EXPECT_TRUE(pixels.IsBlack(x, 130) && pixels.IsBlack(x, 129)) << "no outline at x " << x;
}

TEST(vtkFilledCaptionActor2DGui, LeaderRunsFromThePointToTheNearestBoxCorner)
{
  for (int threeD : {1, 0})
  {
    SCOPED_TRACE(threeD);
    vtkNew<vtkFilledCaptionActor2D> caption;
    caption->SetCaption("Sphere 1");
    caption->SetThreeDimensionalLeader(threeD);
    vtkNew<vtkConeSource> head; // an arrow head on the 3-D leader
    head->Update();
    if (threeD)
      caption->SetLeaderGlyph(head->GetOutput());
    Pixels pixels;
    RenderCaption(caption, pixels);
    // From (100, 100) to the lower-left corner (110, 110) of the box.
    int lit = 0;
    for (int t = 102; t <= 108; t++)
      lit += pixels.IsBright(t, t) || pixels.IsBright(t + 1, t) || pixels.IsBright(t, t + 1);
    EXPECT_EQ(lit, 7);
    EXPECT_TRUE(pixels.IsBlack(104, 96) && pixels.IsBlack(96, 104)) << "nothing beside the leader";
  }
}
