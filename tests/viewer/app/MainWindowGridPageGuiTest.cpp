// The Grid page of a shown main window: an edit made in one of its editors is on screen at once,
// without the camera moving.

#include "ShellTestSupport.h"

#include "GridGroup.h"
#include "GridPropertyTreeWidget.h"
#include "PropertyPanel.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"
#include "VtkObserver.h"
#include "panels/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QTabWidget>

#include <vtkCommand.h>
#include <vtkGenericOpenGLRenderWindow.h>

namespace
{
// Pixels that are not the black background.
int64_t DrawnPixels(const QImage& image)
{
  int64_t n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
    {
      const QRgb c = image.pixel(x, y);
      n += qRed(c) > 24 || qGreen(c) > 24 || qBlue(c) > 24;
    }
  return n;
}

class MainWindowGridPageGui : public ShellTest
{
};
} // namespace

TEST_F(MainWindowGridPageGui, VisibilitySetOnTheGridPageIsDrawnAtOnce)
{
  MainWindow* w = FirstWindow();
  ASSERT_TRUE(Load(w, GridTrackFile()));
  TrackWindow* view = w->GetTrackWindow();
  GridGroup* gg = view->GetCurrentGridGroup();
  ASSERT_NE(gg, nullptr);
  auto* tree = qobject_cast<GridPropertyTreeWidget*>(w->GetPropertyPanel()->GetGridPage());
  ASSERT_NE(tree, nullptr);
  w->GetPropertyPanel()->GetUpperTabWidget()->setCurrentWidget(tree);
  // Only the grid on screen: the tracks and the orientation marker go.
  view->HideAllTrackGroups();
  view->SetCoordinateAnnotation(0);
  ASSERT_TRUE(QTest::qWaitFor([gg] { return !gg->GetActors().empty(); }, 10000));
  view->UpdateView();
  ASSERT_GT(DrawnPixels(view->grabFramebuffer()), 100) << "the grid is drawn";
  // Only the view's own queued calls are delivered below: no paint event or camera move draws in between.
  auto deliverViewCalls = [view]
  {
    for (int i = 0; i < 4; ++i)
      QCoreApplication::sendPostedEvents(view, QEvent::MetaCall);
  };
  deliverViewCalls();

  int renders = 0;
  Observer observer(view->GetRenderWindow(), vtkCommand::StartEvent, [&renders] { ++renders; });
  deliverViewCalls();
  ASSERT_EQ(renders, 0) << "the view is quiet before the edit";

  TreeWidgetItem* visibility = RowAt(tree, "Visibility");
  ASSERT_NE(visibility, nullptr);
  tree->openPersistentEditor(visibility, 1);
  auto* combo = qobject_cast<QComboBox*>(tree->itemWidget(visibility, 1));
  ASSERT_NE(combo, nullptr);
  combo->setCurrentIndex(0);
  tree->closePersistentEditor(visibility, 1);
  EXPECT_FALSE(gg->IsVisible());
  deliverViewCalls();
  EXPECT_GT(renders, 0) << "nothing drawn until the camera moves";
  EXPECT_EQ(DrawnPixels(view->grabFramebuffer()), 0) << "the grid is still on screen";
}
