#include "ShellTestSupport.h"

#include "PropertyPanel.h"
#include "ROI.h"
#include "TrackWindow.h"
#include "TreeWidget.h"

#include <gtest/gtest.h>

#include <QTabWidget>

namespace
{
class MainWindowPropertyPanel : public ShellTest
{
protected:
  void SetUp() override
  {
    ShellTest::SetUp();
    w = new MainWindow();
    panel = w->GetPropertyPanel();
    view = w->GetTrackWindow();
  }

  static QStringList Tabs(const QTabWidget* tabs)
  {
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i)
      out << tabs->tabText(i);
    return out;
  }

  // The colour in the middle of the ROI page's tab icon, wherever the page is.
  QColor ROITabColor() const
  {
    for (QTabWidget* tabs : {panel->GetUpperTabWidget(), panel->GetLowerTabWidget()})
    {
      const int index = tabs->indexOf(panel->GetROIPage());
      if (index >= 0)
      {
        const QIcon icon = tabs->tabIcon(index);
        return icon.isNull() ? QColor() : icon.pixmap(10, 10).toImage().pixelColor(5, 5);
      }
    }
    return QColor();
  }

  ROI* NewSphere()
  {
    ROI* roi = view->ROINewBall();
    QCoreApplication::processEvents();
    return roi;
  }

  MainWindow* w = nullptr;
  PropertyPanel* panel = nullptr;
  TrackWindow* view = nullptr;
};
} // namespace

TEST_F(MainWindowPropertyPanel, TiledKeepsTheROIPageBelowAndTabbedPutsItLast)
{
  QTabWidget* upper = panel->GetUpperTabWidget();
  QTabWidget* lower = panel->GetLowerTabWidget();
  ASSERT_NE(panel->GetROIPage(), nullptr);
  const QStringList pages = Tabs(upper);
  ASSERT_TRUE(pages.contains("ROI"));
  ASSERT_TRUE(pages.contains("Segmentation"));
  EXPECT_LT(pages.indexOf("ROI"), pages.indexOf("Segmentation")) << "pages in their fixed order";
  EXPECT_TRUE(lower->isHidden());

  panel->SetTiled(true);
  EXPECT_EQ(Tabs(lower), QStringList({"ROI"}));
  EXPECT_FALSE(Tabs(upper).contains("ROI"));
  EXPECT_FALSE(lower->isHidden());

  // Tiled, the ROI page is always in view: bringing it up leaves the upper page alone.
  upper->setCurrentIndex(0);
  panel->BringUpROIPage();
  EXPECT_EQ(upper->currentIndex(), 0);

  panel->SetTabbed(true);
  EXPECT_EQ(Tabs(upper).last(), "ROI");
  EXPECT_EQ(lower->count(), 0);
  EXPECT_TRUE(lower->isHidden());
  panel->BringUpROIPage();
  EXPECT_EQ(upper->currentWidget(), static_cast<QWidget*>(panel->GetROIPage()));
}

// The icon follows the current ROI wherever its page is, also after tiled and back (its tab index then
// differs from where it started).
TEST_F(MainWindowPropertyPanel, TheROITabShowsTheCurrentROIsColour)
{
  ASSERT_TRUE(Load(w, TrackFile()));
  panel->SetTiled(true);
  panel->SetTabbed(true);
  ROI* roi = NewSphere();
  ASSERT_EQ(view->GetCurrentROI(), roi);
  const QColor shown = ROITabColor();
  const QColor color = roi->GetColor();
  EXPECT_NEAR(shown.red(), color.red(), 1);
  EXPECT_NEAR(shown.green(), color.green(), 1);
  EXPECT_NEAR(shown.blue(), color.blue(), 1);

  roi->m_dColor[0] = 0.0;
  roi->m_dColor[1] = 1.0;
  roi->m_dColor[2] = 0.0;
  roi->SetName("renamed");
  QCoreApplication::processEvents();
  EXPECT_EQ(ROITabColor(), QColor(0, 255, 0));

  panel->SetTiled(true);
  roi->m_dColor[0] = 1.0;
  roi->m_dColor[1] = 0.0;
  roi->SetName("again");
  QCoreApplication::processEvents();
  EXPECT_EQ(ROITabColor(), QColor(255, 0, 0));
}

TEST_F(MainWindowPropertyPanel, OnlyTheCurrentROIAndOnlyALiveOneReachTheIcon)
{
  ASSERT_TRUE(Load(w, TrackFile()));
  ROI* first = NewSphere();
  ROI* second = NewSphere();
  ASSERT_EQ(view->GetCurrentROI(), second);
  const QColor shown = ROITabColor();

  // A rename of an ROI that is not current changes nothing.
  first->m_dColor[0] = shown.redF() > 0.5 ? 0.0 : 1.0;
  first->SetName("other");
  QCoreApplication::processEvents();
  EXPECT_EQ(ROITabColor(), shown);

  // A queued rename whose ROI is deleted before it arrives is dropped.
  second->SetName("gone");
  view->DeleteROI(second);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_NE(view->GetCurrentROI(), nullptr);
}
