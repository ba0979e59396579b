// Several main windows together: tile, cascade, one arrangement for all, the numbered window entries
// and one camera shared by every 3-D view.

#include "MainWindow.h"

#include "ControlPanel.h"
#include "MyVTKUtils.h"
#include "TrackDoc.h"
#include "TrackWindow.h"
#include "WindowArrangement.h"

#include <QAction>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include <vtkCamera.h>
#include <vtkNew.h>

namespace
{
// Minimized windows are left out, so tiling gives them no slot and does not bring them back.
QList<MainWindow*> WindowsShown()
{
  QList<MainWindow*> windows;
  for (MainWindow* window : MainWindow::m_listMainWindows)
  {
    if (!window->isMinimized())
      windows << window;
  }
  return windows;
}

// The window leaves its maximized or full-screen state first, since the geometry set here is meant
// for the normal state. In Qt move() positions the outer frame while resize() sets the area inside
// it, hence a frame position paired with a client size.
void Place(MainWindow* window, const WindowArrangement::Placement& placement)
{
  window->showNormal();
  window->move(placement.framePos);
  window->resize(placement.clientSize);
}
} // namespace

// Returns the part of this window's screen that the main windows may fill. With a shared floating
// panel in view it also moves that panel to its strip and takes the strip off the area, so it has
// to run before placements are computed.
QRect MainWindow::PrepareArrangementArea()
{
  QRect area = screen()->availableGeometry();
  if (m_bSinglePanel && m_bViewControlPanel)
  {
    const QRect frame = m_controlPanel->frameGeometry();
    // resize() does not count the title bar and borders. With an area 1000 high and a frame 30
    // taller than the panel, the panel gets 970 and its frame fills the full height.
    const int extraHeight = frame.height() - m_controlPanel->height();
    m_controlPanel->move(WindowArrangement::PanelStripPosition(area, frame.width()));
    m_controlPanel->resize(m_controlPanel->width(), area.height() - extraHeight);
    area = WindowArrangement::AreaBesidePanel(area, frame.width());
  }
  return area;
}

void MainWindow::WindowTileVertical()
{
  WindowTile(true);
}

void MainWindow::WindowTileHorizontal()
{
  WindowTile(false);
}

void MainWindow::WindowTile(bool vertical)
{
  const QRect area = PrepareArrangementArea();
  const QList<MainWindow*> windows = WindowsShown();
  // The frame size of this window is used for all the windows being tiled.
  const QSize frameExtra = frameGeometry().size() - size();
  const QVector<WindowArrangement::Placement> placements =
      WindowArrangement::Tile(area, windows.size(), vertical, frameExtra);
  for (int j = 0; j < windows.size(); ++j)
    Place(windows[j], placements[j]);
  activateWindow();
}

void MainWindow::WindowCascade()
{
  const QRect area = PrepareArrangementArea();
  QList<MainWindow*> others = WindowsShown();
  // This window is taken out of the list and counted again by the + 1 below, so it gets the last
  // slot even when it is minimized. With two others, they take placements 0 and 1 and this window
  // takes 2.
  others.removeAll(this);
  const QSize frameExtra = frameGeometry().size() - size();
  const int step = geometry().top() - frameGeometry().top();
  const QVector<WindowArrangement::Placement> placements =
      WindowArrangement::Cascade(area, others.size() + 1, step, frameExtra);
  for (int k = 0; k < others.size(); ++k)
  {
    Place(others[k], placements[k]);
    others[k]->activateWindow();
  }
  // This window ends on top, at the end of the cascade.
  Place(this, placements.last());
  activateWindow();
}

void MainWindow::WindowEqualSize()
{
  for (MainWindow* window : m_listMainWindows)
  {
    if (window != this)
      window->RearrangeWindow(this);
  }
}

// Takes over the model's size, bars and panel layout but not its position. With a floating panel
// the panel's geometry is copied; otherwise the docked panel's visibility and, if shown, its
// splitter state.
void MainWindow::RearrangeWindow(MainWindow* model)
{
  if (!model || model == this)
    return;
  resize(model->size());
  // isVisibleTo() tells whether the bar would show once the model does, so a model that is itself
  // hidden still gives its real setting.
  ViewToolbar(model->m_toolbar->isVisibleTo(model));
  const bool statusBarShown = model->statusBar()->isVisibleTo(model);
  statusBar()->setVisible(statusBarShown);
  m_actViewStatusBar->setChecked(statusBarShown);
  if (m_bSinglePanel)
  {
    m_controlPanel->move(model->m_controlPanel->pos());
    m_controlPanel->resize(model->m_controlPanel->size());
  }
  else
  {
    const bool panelShown = model->m_widgetControlPanelContainer->isVisibleTo(model);
    ViewControlPanel(panelShown);
    if (panelShown)
      m_splitterMain->restoreState(model->m_splitterMain->saveState());
  }
  RearrangeImagePanel(model);
}

void MainWindow::UpdateWindowActivateAction()
{
  // Numbers follow the position in the window list: index 0 becomes entry 1 with Ctrl+1, and a
  // tenth window gets no shortcut. Only this window's text is rewritten, while the check mark is
  // taken from the others.
  for (int i = 0; i < m_listMainWindows.size(); ++i)
  {
    MainWindow* window = m_listMainWindows[i];
    const int position = i + 1;
    if (window == this)
    {
      // The two-argument arg() replaces both places in one pass, so a file name that contains "%1"
      // is left as it is.
      const QString text = m_doc ? tr("&%1 %2").arg(QString::number(position), GetTrackFileName())
                                 : tr("&%1 [Empty]").arg(position);
      m_actWindowActivate->setText(text);
      m_actWindowActivate->setChecked(true);
    }
    else
    {
      window->m_actWindowActivate->setChecked(false);
    }
    if (position <= 9)
      window->m_actWindowActivate->setShortcut(QKeySequence(tr("Ctrl+%1").arg(position)));
  }
}

void MainWindow::WindowActivate()
{
  if (isMinimized())
    showNormal();
  raise();
  activateWindow();
}

void MainWindow::SyncCamera(bool sync)
{
  const bool changed = sync != m_bSyncCamera;
  // The shared flag is set before the other windows' entries change. Their nested SyncCamera calls
  // then find it unchanged and stop after linking the signals, which leaves the camera work below
  // to the outermost call.
  m_bSyncCamera = sync;
  for (MainWindow* window : m_listMainWindows)
  {
    if (window == this)
      continue;
    // A changed entry runs that window's own SyncCamera, which links it with every other window.
    window->m_actSyncCamera->setChecked(sync);
    disconnect(m_trackWindow, &QVTKWidget::RenderTriggeredByInteractor, window->m_trackWindow,
               &TrackView::CommitRender);
    disconnect(window->m_trackWindow, &QVTKWidget::RenderTriggeredByInteractor, m_trackWindow,
               &TrackView::CommitRender);
    if (sync)
    {
      connect(m_trackWindow, &QVTKWidget::RenderTriggeredByInteractor, window->m_trackWindow,
              &TrackView::CommitRender, Qt::UniqueConnection);
      connect(window->m_trackWindow, &QVTKWidget::RenderTriggeredByInteractor, m_trackWindow,
              &TrackView::CommitRender, Qt::UniqueConnection);
    }
  }
  if (!changed && sender() == m_actSyncCamera)
    return;

  // The camera comes from this window if it has a document, otherwise from the first window that
  // has one, or from this window when none has.
  MainWindow* source = this;
  if (!m_doc)
  {
    for (MainWindow* window : m_listMainWindows)
    {
      if (window->m_doc)
      {
        source = window;
        break;
      }
    }
  }
  for (MainWindow* window : m_listMainWindows)
  {
    if (window == source)
      continue;
    TrackWindow* view = window->m_trackWindow;
    if (sync)
    {
      view->SetCamera(source->m_trackWindow->GetCamera());
      view->RenderSelf();
    }
    else
    {
      // When the link ends, each view except the source gets a new camera with the values it had,
      // so its picture stays put while later moves no longer affect the others.
      vtkNew<vtkCamera> camera;
      MyVTKUtils::CopyCamera(view->GetCamera(), camera);
      view->SetCamera(camera);
    }
  }
}
