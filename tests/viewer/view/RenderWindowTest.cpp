/*
 * Builds a RenderWindow for each test and checks its light settings, background colour and
 * side-by-side stereo through their getters, their signals and the VTK objects behind them. A
 * probe subclass replaces Render with a counter, so a test can tell a setter that asks for a
 * redraw from one that leaves it to the caller. Because the window and its counter are local to a
 * test, the expected counts start from zero. The stereo test depends on its order of calls: colour
 * first, then stereo on, props, angle, and stereo off.
 */
#include "RenderWindow.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkLightCollection.h>
#include <vtkLightKit.h>
#include <vtkNew.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>

#include <string>
#include <vector>

namespace
{

// Counts the virtual renders and reaches the main renderer; nothing here needs the window on screen.
class ProbeRenderWindow : public RenderWindow
{
public:
  // Does not forward to the base class, so a render requested through this virtual call leaves a
  // count and draws nothing.
  void Render() override { m_nRenders++; }
  vtkRenderer* MainRenderer() { return m_renderer; }
  // Null once side-by-side stereo has been switched off, so check the pointer before using it.
  vtkRenderer* SecondRenderer() { return m_renderer2; }
  vtkLightKit* LightKit() { return m_lightKit; }
  int m_nRenders = 0;
};

// Copies xmin, ymin, xmax and ymax, given as fractions of the window, out of the renderer's own
// array. The result can be compared with == and does not change when the viewport does.
std::vector<double> Viewport(vtkRenderer* renderer)
{
  double* v = renderer->GetViewport();
  return {v[0], v[1], v[2], v[3]};
}

} // namespace

TEST(RenderWindow, StartsWithOneLitRendererAndDefaultLights)
{
  ProbeRenderWindow window;
  ASSERT_EQ(window.GetRenderWindow()->GetRenderers()->GetNumberOfItems(), 1);
  EXPECT_EQ(window.GetRenderWindow()->GetRenderers()->GetFirstRenderer(), window.MainRenderer());
  EXPECT_GT(window.MainRenderer()->GetLights()->GetNumberOfItems(), 0);
  EXPECT_NEAR(window.GetKeyLightIntensity(), 0.4, 1e-9);
  EXPECT_NEAR(window.GetHeadLightIntensity(), 0.3, 1e-9);
  EXPECT_NEAR(window.GetFillLightIntensity(), 0.25, 1e-9);
  EXPECT_NEAR(window.GetBackLightIntensity(), 0.2, 1e-9);
  EXPECT_FALSE(window.GetAntialiasing());
  EXPECT_FALSE(window.GetStereoRender());
  EXPECT_EQ(window.GetStereoPairAngle(), -3);
}

TEST(RenderWindow, LightValuesMapOntoTheLightKitAndReadBack)
{
  ProbeRenderWindow window;
  struct Case
  {
    double value, keyIntensity, ratio;
  };
  // The cases fit key = 0.2 + 1.6 * value and ratio = 1 / (0.01 + 0.99 * value). A value of 0.5
  // gives 1.0 and 1 / 0.505; a value of 0 gives 0.2 and 100, so the ratio stays finite at zero.
  for (const Case& c : {Case{1.0, 1.8, 1.0}, Case{0.0, 0.2, 100.0}, Case{0.5, 1.0, 1.0 / 0.505}})
  {
    SCOPED_TRACE(c.value);
    // The false argument holds back the render, which is why the count is still 0 after three
    // rounds of four setters.
    window.SetKeyLightIntensity(c.value, false);
    window.SetHeadLightIntensity(c.value, false);
    window.SetFillLightIntensity(c.value, false);
    window.SetBackLightIntensity(c.value, false);
    vtkLightKit* kit = window.LightKit();
    EXPECT_NEAR(kit->GetKeyLightIntensity(), c.keyIntensity, 1e-9);
    EXPECT_NEAR(kit->GetKeyToHeadRatio(), c.ratio, 1e-9);
    EXPECT_NEAR(kit->GetKeyToFillRatio(), c.ratio, 1e-9);
    EXPECT_NEAR(kit->GetKeyToBackRatio(), c.ratio, 1e-9);
    EXPECT_NEAR(window.GetKeyLightIntensity(), c.value, 1e-9);
    EXPECT_NEAR(window.GetHeadLightIntensity(), c.value, 1e-9);
    EXPECT_NEAR(window.GetFillLightIntensity(), c.value, 1e-9);
    EXPECT_NEAR(window.GetBackLightIntensity(), c.value, 1e-9);
  }
  EXPECT_EQ(window.m_nRenders, 0);
}

TEST(RenderWindow, SetLightIntensityRendersOnceAfterFourSignalsInOrder)
{
  ProbeRenderWindow window;
  // One list takes the text of four signals, so their order relative to each other is visible; a
  // separate spy for each would show only counts.
  std::vector<std::string> order;
  QObject::connect(&window, &RenderWindow::KeyLightIntensityChanged,
                   [&](double v) { order.push_back("key " + std::to_string(v)); });
  QObject::connect(&window, &RenderWindow::HeadLightIntensityChanged,
                   [&](double v) { order.push_back("head " + std::to_string(v)); });
  QObject::connect(&window, &RenderWindow::FillLightIntensityChanged,
                   [&](double v) { order.push_back("fill " + std::to_string(v)); });
  QObject::connect(&window, &RenderWindow::BackLightIntensityChanged,
                   [&](double v) { order.push_back("back " + std::to_string(v)); });
  window.SetLightIntensity(0.9, 0.7, 0.5, 0.3);
  // std::to_string prints a double with six decimals, hence 0.900000 for 0.9.
  EXPECT_EQ(order,
            (std::vector<std::string>{"key 0.900000", "head 0.700000", "fill 0.500000", "back 0.300000"}));
  EXPECT_EQ(window.m_nRenders, 1);
  // An unchanged value is still announced.
  window.SetFillLightIntensity(0.5);
  EXPECT_EQ(order.back(), "fill 0.500000");
  // The setter renders when its second argument is left out, which adds one to the single render
  // of the combined call.
  EXPECT_EQ(window.m_nRenders, 2);
}

TEST(RenderWindow, BackgroundColourIsSetWithoutRenderAndAnnounced)
{
  ProbeRenderWindow window;
  QSignalSpy changed(&window, &RenderWindow::BackgroundColorChanged);
  window.SetBackgroundColor(QColor(255, 128, 0));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QColor>(), QColor(255, 128, 0));
  EXPECT_EQ(window.GetBackgroundColor(), QColor(255, 128, 0));
  EXPECT_EQ(window.m_nRenders, 0);
  // An unreadable stored colour arrives invalid and means black.
  window.SetBackgroundColor(QColor());
  EXPECT_EQ(window.GetBackgroundColor(), QColor(Qt::black));
}

TEST(RenderWindow, SideBySideStereoAddsAndRemovesTheSecondHalf)
{
  ProbeRenderWindow window;
  // This is the window's live collection, so the counts below follow renderers being added and
  // removed.
  vtkRendererCollection* renderers = window.GetRenderWindow()->GetRenderers();
  // Set before stereo is switched on, so the second renderer, created later, has to take over the
  // blue by itself.
  window.SetBackgroundColor(QColor(0, 0, 255));
  window.SetStereoTypeToLeftRight(true);
  ASSERT_NE(window.SecondRenderer(), nullptr);
  EXPECT_EQ(renderers->GetNumberOfItems(), 2);
  EXPECT_EQ(Viewport(window.MainRenderer()), (std::vector<double>{0, 0, 0.5, 1}));
  EXPECT_EQ(Viewport(window.SecondRenderer()), (std::vector<double>{0.5, 0, 1, 1}));
  EXPECT_FALSE(window.SecondRenderer()->GetInteractive());
  EXPECT_EQ(window.SecondRenderer()->GetBackground()[2], 1.0);
  EXPECT_TRUE(window.GetStereoRender());

  // Props join the right half with the next prop-list update, and its camera is the main one turned.
  vtkNew<vtkActor> actor;
  window.MainRenderer()->AddActor(actor);
  EXPECT_FALSE(window.SecondRenderer()->HasViewProp(actor));
  window.UpdateProps();
  EXPECT_TRUE(window.SecondRenderer()->HasViewProp(actor));
  window.SetStereoPairAngle(10);
  vtkCamera* main = window.MainRenderer()->GetActiveCamera();
  vtkCamera* second = window.SecondRenderer()->GetActiveCamera();
  EXPECT_NE(main, second);
  double mainPos[3], secondPos[3];
  main->GetPosition(mainPos);
  second->GetPosition(secondPos);
  EXPECT_NE(mainPos[0], secondPos[0]);
  // Equal distances with different positions show a camera swung around its focal point rather
  // than shifted or zoomed.
  EXPECT_NEAR(main->GetDistance(), second->GetDistance(), 1e-9);

  window.SetStereoTypeToLeftRight(false);
  EXPECT_EQ(window.SecondRenderer(), nullptr);
  EXPECT_EQ(renderers->GetNumberOfItems(), 1);
  EXPECT_EQ(Viewport(window.MainRenderer()), (std::vector<double>{0, 0, 1, 1}));
  // The relays are gone: a prop-list update no longer needs a second renderer.
  window.UpdateProps();
  EXPECT_EQ(renderers->GetNumberOfItems(), 1);
}
