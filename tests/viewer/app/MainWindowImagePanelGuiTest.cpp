// The main window's image panel: its place in the image splitter, the "Image Panel" entry and the sides,
// the view's double click, settings, window arrangement and the interaction switch.

#include "MainWindowTestSupport.h"

#include "ImageDrawingBoard.h"
#include "ImageWindow.h"
#include "TrackWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QSplitter>

namespace
{
// The parent is compared too, so an action with the same text that belongs to one of the window's
// children is passed over. The result is null when nothing matches.
QAction* Entry(MainWindow* window, const QString& text)
{
  for (QAction* action : window->findChildren<QAction*>())
    if (action->text() == text && action->parent() == window)
      return action;
  return nullptr;
}

// The title is compared as it was set, including the ampersand that marks the shortcut key.
QMenu* DockMenu(MainWindow* window)
{
  for (QMenu* menu : window->findChildren<QMenu*>())
    if (menu->title() == "&Dock Image Panel to")
      return menu;
  return nullptr;
}

// The cast gives null if the panel's direct parent is anything but a splitter, so this also pins
// where the panel sits in the widget tree.
QSplitter* ImageSplitter(MainWindow* window)
{
  return qobject_cast<QSplitter*>(window->GetImageWindow()->parentWidget());
}
} // namespace

class MainWindowImagePanelGui : public MainWindowTest
{
protected:
  MainWindow* NewWindow()
  {
    auto* window = new MainWindow();
    window->resize(900, 700);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return window;
  }
};

TEST_F(MainWindowImagePanelGui, AFirstWindowShowsThePanelBelowTheView)
{
  MainWindow* window = NewWindow();
  ImageWindow* panel = window->GetImageWindow();
  ASSERT_NE(panel, nullptr);
  QSplitter* splitter = ImageSplitter(window);
  ASSERT_NE(splitter, nullptr);
  EXPECT_EQ(splitter->indexOf(window->GetTrackWindow()), 0);
  EXPECT_EQ(splitter->indexOf(panel), 1);
  EXPECT_EQ(splitter->orientation(), Qt::Vertical);
  // The alignment is a number: 0 is left, 1 is right and 2 is the bottom, as the other tests here
  // show.
  EXPECT_EQ(window->GetImagePanelAlignment(), 2);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(Entry(window, "Image Panel")->isChecked());
  EXPECT_TRUE(Entry(window, "Image Panel")->isEnabled());
  EXPECT_TRUE(Entry(window, "Bottom")->isChecked());
  EXPECT_TRUE(DockMenu(window)->isEnabled());
  // Below the view the boards stand side by side with the side panel at their right.
  EXPECT_EQ(panel->GetSplitter()->orientation(), Qt::Horizontal);
  // The panel's boards found the view through their parents.
  EXPECT_EQ(MainWindow::GetTrackWindow(panel->GetBoard(0)), window->GetTrackWindow());
}

TEST_F(MainWindowImagePanelGui, SidesPlaceThePanelAndAHiddenPanelStaysHidden)
{
  MainWindow* window = NewWindow();
  ImageWindow* panel = window->GetImageWindow();
  QSplitter* splitter = ImageSplitter(window);

  // The side decides both the order and the direction of the splitter: left puts the panel at
  // index 0 and the view at 1 in a horizontal splitter, right swaps the two, and bottom keeps the
  // panel at 1 but turns the splitter vertical.
  Entry(window, "Left")->trigger();
  EXPECT_EQ(window->GetImagePanelAlignment(), 0);
  EXPECT_EQ(splitter->indexOf(panel), 0);
  EXPECT_EQ(splitter->indexOf(window->GetTrackWindow()), 1);
  EXPECT_EQ(splitter->orientation(), Qt::Horizontal);
  EXPECT_EQ(panel->GetSplitter()->orientation(), Qt::Vertical); // boards stacked, side panel below
  EXPECT_TRUE(panel->isVisible());

  Entry(window, "Right")->trigger();
  EXPECT_EQ(splitter->indexOf(panel), 1);
  EXPECT_EQ(splitter->orientation(), Qt::Horizontal);
  EXPECT_FALSE(Entry(window, "Left")->isChecked());

  window->ToggleImagePanel();
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(Entry(window, "Image Panel")->isChecked());
  EXPECT_FALSE(DockMenu(window)->isEnabled());
  // Choosing a side for a hidden panel rearranges the splitter but must not bring the panel back.
  window->SetImagePanelAlignment(2);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_EQ(splitter->orientation(), Qt::Vertical);
  window->SetImagePanelAlignment(7); // any other side is the bottom
  EXPECT_EQ(window->GetImagePanelAlignment(), 2);
}

TEST_F(MainWindowImagePanelGui, ALeftDoubleClickOnTheViewTogglesThePanel)
{
  MainWindow* window = NewWindow();
  TrackWindow* view = window->GetTrackWindow();
  ImageWindow* panel = window->GetImageWindow();
  ASSERT_TRUE(panel->isVisible());
  const QPoint centre = view->rect().center();
  // sendEvent delivers the event before it returns, so the panel's state can be read on the next
  // line without waiting. The right button goes first to show that only the button makes the
  // difference.
  QMouseEvent right(QEvent::MouseButtonDblClick, centre, view->mapToGlobal(centre), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(view, &right);
  EXPECT_TRUE(panel->isVisible());
  QMouseEvent left(QEvent::MouseButtonDblClick, centre, view->mapToGlobal(centre), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &left);
  EXPECT_FALSE(panel->isVisible());
  // Let go of the buttons the events left pressed.
  QMouseEvent release(QEvent::MouseButtonRelease, centre, view->mapToGlobal(centre), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view, &release);
}

TEST_F(MainWindowImagePanelGui, TheNextFirstWindowTakesTheSideAndVisibilityFromTheSettings)
{
  MainWindow* window = NewWindow();
  Entry(window, "Right")->trigger();
  window->ToggleImagePanel();
  window->close();
  // The settings are read only after the window has left the list, so that whatever it stores on
  // closing is there.
  ASSERT_TRUE(QTest::qWaitFor([] { return MainWindow::m_listMainWindows.isEmpty(); }, 10000));
  {
    // Both values differ from what a first window shows without settings, visible and at side 2,
    // so the checks on the next window can't pass by default.
    QSettings settings;
    EXPECT_FALSE(settings.value("ImageWindow/Visible").toBool());
    EXPECT_EQ(settings.value("ImageWindow/Alignment").toInt(), 1);
    EXPECT_TRUE(settings.contains("MainWindow/SplitterImage"));
  }
  MainWindow* next = NewWindow();
  EXPECT_EQ(next->GetImagePanelAlignment(), 1);
  EXPECT_FALSE(next->GetImageWindow()->isVisible());
  EXPECT_TRUE(Entry(next, "Right")->isChecked());
}

TEST_F(MainWindowImagePanelGui, ANewWindowTakesTheArrangementOfItsModel)
{
  MainWindow* window = NewWindow();
  Entry(window, "Left")->trigger();
  MainWindow* second = window->FileNewWindow();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetImagePanelAlignment(), 0);
  // isVisibleTo asks whether the panel would show once its window does, so the check doesn't
  // depend on the second window being on screen already.
  EXPECT_TRUE(second->GetImageWindow()->isVisibleTo(second));
  EXPECT_TRUE(Entry(second, "Image Panel")->isChecked());
  EXPECT_EQ(ImageSplitter(second)->indexOf(second->GetImageWindow()), 0);
}

TEST_F(MainWindowImagePanelGui, InteractionOffDisablesThePanelAndItsHandle)
{
  MainWindow* window = NewWindow();
  window->EnableInteraction(false);
  EXPECT_FALSE(window->GetImageWindow()->isEnabled());
  // Handle 1 lies between the splitter's two widgets; QSplitter keeps handle 0 hidden, so that one
  // would tell nothing.
  EXPECT_FALSE(ImageSplitter(window)->handle(1)->isEnabled());
  window->EnableInteraction(true);
  EXPECT_TRUE(window->GetImageWindow()->isEnabled());
  EXPECT_TRUE(ImageSplitter(window)->handle(1)->isEnabled());
}
