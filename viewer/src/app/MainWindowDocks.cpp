// The client area of the main window: the 3-D view and the control panel with its two docks, single-panel
// mode, the bar and full-screen switches, and the tool windows made with the panels.

#include "MainWindow.h"

#include "ControlPanel.h"
#include "DialogGridROI.h"
#include "ImageWindow.h"
#include "MovieFrameWriter.h"
#include "OverviewPanel.h"
#include "PropertyPanel.h"
#include "TrackWindow.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QMenuBar>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

// These modes are shared by all main windows. m_bViewControlPanel counts only while a single panel
// floats; a docked panel's visibility belongs to its own window's container.
bool MainWindow::m_bSinglePanel = false;
bool MainWindow::m_bViewControlPanel = true;
bool MainWindow::m_bSyncCamera = false;

namespace
{
// A floating control panel stays with its main window as a small tool window of its own.
const Qt::WindowFlags kFloatingPanelFlags =
    Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
} // namespace

// Builds the client area from the inside out. The track window has to exist before
// CreateTrackToolWindows connects to its actions, and both docks before the control panel takes
// them in.
void MainWindow::CreateChildWindows()
{
  auto* layout = new QVBoxLayout(m_widgetCentral);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);

  m_splitterMain = new QSplitter(Qt::Horizontal, m_widgetCentral);
  m_splitterMain->setChildrenCollapsible(false);
  m_splitterMain->setHandleWidth(4);
  layout->addWidget(m_splitterMain, 1);
  auto* line = new QFrame(m_widgetCentral);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line, 0);

  m_splitterImage = new QSplitter(Qt::Vertical, m_splitterMain);
  m_splitterImage->setChildrenCollapsible(false);
  m_splitterImage->setHandleWidth(4);
  m_trackWindow = new TrackWindow(m_splitterImage);
  // The image panel does not stretch, so a smaller window takes its loss from the view first (tiling,
  // a tall panel kept from a larger window): the view keeps a size that still shows the scene.
  const int lineHeight = fontMetrics().height();
  // The minimum follows the font: a line height of 16 pixels gives 192 by 144.
  m_trackWindow->setMinimumSize(12 * lineHeight, 9 * lineHeight);
  m_splitterImage->addWidget(m_trackWindow);
  CreateImagePanel();
  // Item 0 is the view and takes the extra height; item 1, the image panel, keeps its own.
  m_splitterImage->setStretchFactor(0, 1);
  m_splitterImage->setStretchFactor(1, 0);

  m_overviewPanel = new OverviewPanel(this);
  m_propertyPanel = new PropertyPanel(this);
  m_overviewPanel->setFeatures(QDockWidget::NoDockWidgetFeatures);
  m_propertyPanel->setFeatures(QDockWidget::NoDockWidgetFeatures);

  CreateProgressDialog();
  CreateMovieWriterDialog();
  CreateConnectivityMapDialog();
  CreateNetworkWindows();
  CreateUpdateDialog();
  CreateSegmentationDialog();

  m_widgetControlPanelContainer = new QWidget(m_splitterMain);
  m_layoutControlPanel = new QVBoxLayout(m_widgetControlPanelContainer);
  m_layoutControlPanel->setContentsMargins(0, 0, 0, 0);
  m_layoutControlPanel->setSpacing(0);
  // Both widgets are already children of the splitter. Adding them again in this order fixes the
  // view at index 0 and the panel container at index 1, which the stretch factors below rely on.
  m_splitterMain->addWidget(m_splitterImage);
  m_splitterMain->addWidget(m_widgetControlPanelContainer);
  m_splitterMain->setStretchFactor(0, 1);
  m_splitterMain->setStretchFactor(1, 0);

  m_controlPanel = new ControlPanel(m_widgetControlPanelContainer);
  m_controlPanel->setWindowTitle(tr("Velumine"));
  m_controlPanel->AddWidget(m_overviewPanel);
  m_controlPanel->AddWidget(m_propertyPanel);
  m_controlPanel->RestoreSplitterSetting();

  m_dlgGridROI = new DialogGridROI(this);
  m_dlgGridROI->hide();
  CreateTrackToolWindows();

  if (m_bSinglePanel)
  {
    // A window created while single-panel mode is on starts with its panel floating. setParent()
    // hides a widget, so the panel stays out of sight until something shows it, such as
    // RaisePopWidgets when focus enters the window.
    m_controlPanel->setParent(this, kFloatingPanelFlags);
    m_widgetControlPanelContainer->hide();
  }
  else
  {
    m_layoutControlPanel->addWidget(m_controlPanel);
  }
  m_imageWindow->hide();
}

void MainWindow::CreateMovieWriterDialog()
{
  m_movieFrameWriter = new MovieFrameWriter(this);
  m_movieFrameWriter->hide();
}

bool MainWindow::IsPropertyWindowTabbed() const
{
  return m_propertyPanel->IsTabbed();
}

// When docked, this affects only this window's container. In single-panel mode it changes the
// shared flag and tells every window, so that their menu entries agree.
void MainWindow::ViewControlPanel(bool show)
{
  if (!m_bSinglePanel)
  {
    m_widgetControlPanelContainer->setVisible(show);
    emit ControlPanelVisibilityChanged(show);
    return;
  }
  if (show == m_bViewControlPanel)
    return;
  m_bViewControlPanel = show;
  m_controlPanel->setVisible(show);
  for (MainWindow* window : m_listMainWindows)
    emit window->ControlPanelVisibilityChanged(show);
  if (show)
    activateWindow();
}

// Takes a change of the floating panel's visibility into the shared flag. Changes in an inactive
// or minimized window are ignored: a panel that was hidden because focus moved to another window
// must not switch the panel off for all of them.
void MainWindow::UpdateViewControlPanel(bool shown)
{
  if (shown == m_bViewControlPanel || !m_bSinglePanel || !isActiveWindow() || isMinimized())
    return;
  m_bViewControlPanel = shown;
  for (MainWindow* window : m_listMainWindows)
    emit window->ControlPanelVisibilityChanged(shown);
}

// Changes the mode for all windows at once, whichever one asked. On entering, every panel is
// detached but only the one of this window may show; on leaving, each returns to its own
// container.
void MainWindow::ViewSinglePanel(bool single)
{
  if (single == m_bSinglePanel)
    return;
  m_bSinglePanel = single;
  for (MainWindow* window : m_listMainWindows)
  {
    ControlPanel* panel = window->m_controlPanel;
    if (single)
    {
      window->m_widgetControlPanelContainer->hide();
      window->m_layoutControlPanel->removeWidget(panel);
      panel->setParent(window, kFloatingPanelFlags);
      panel->RestoreSettings();
      if (window == this)
      {
        panel->setVisible(m_bViewControlPanel);
        activateWindow();
      }
    }
    else
    {
      // The settings are saved while the panel is still a floating window, before it is
      // reparented.
      panel->SaveSettings();
      // Empty window flags turn the panel back into a plain child widget. The change of parent
      // hides it, so it needs the explicit show() below.
      panel->setParent(window->m_widgetControlPanelContainer, Qt::WindowFlags());
      window->m_layoutControlPanel->addWidget(panel);
      window->m_widgetControlPanelContainer->show();
      panel->show();
    }
    // Each window's "Control Panel" entry shows the panel's state in the new mode: the shared flag while
    // one panel floats, the panel shown again in its window after leaving.
    emit window->ControlPanelVisibilityChanged(single ? m_bViewControlPanel : true);
    emit window->SinglePanelModeChanged(single);
  }
}

void MainWindow::RaisePopWidgets(QWidget* oldFocus, QWidget* newFocus)
{
  if (!m_bSinglePanel)
    return;
  // Only focus that enters this window from outside it brings its panel up.
  if (GetMainWindow(newFocus) != this || GetMainWindow(oldFocus) == this)
    return;
  // A panel switched off through the shared flag stays off when focus moves. The other windows'
  // panels are hidden either way, which leaves at most one on screen.
  if (m_bViewControlPanel)
    m_controlPanel->show();
  for (MainWindow* window : m_listMainWindows)
  {
    if (window != this)
      window->m_controlPanel->hide();
  }
}

// Gives the other windows' floating panels the place and size of this one, so the panel seems to
// stay put when another window takes over. The sender check limits this to signals from this
// window's own panel.
void MainWindow::ChangePanelGeometry()
{
  if (!m_bSinglePanel || sender() != m_controlPanel)
    return;
  const QPoint position = m_controlPanel->pos();
  const QSize size = m_controlPanel->size();
  for (MainWindow* window : m_listMainWindows)
  {
    if (window == this)
      continue;
    ControlPanel* panel = window->m_controlPanel;
    // The connection is cut while the panel is moved, because its own GeometryChanged would
    // otherwise run the same copying from that window and set off a chain.
    disconnect(panel, &ControlPanel::GeometryChanged, window, &MainWindow::ChangePanelGeometry);
    panel->move(position);
    panel->resize(size);
    connect(panel, &ControlPanel::GeometryChanged, window, &MainWindow::ChangePanelGeometry,
            Qt::UniqueConnection);
  }
}

void MainWindow::MovePanelSplitter()
{
  if (!m_bSinglePanel || sender() != m_controlPanel)
    return;
  // The splitter position travels through the stored setting, so it has to be saved before the
  // other panels restore it.
  m_controlPanel->SaveSplitterSetting();
  for (MainWindow* window : m_listMainWindows)
  {
    if (window == this)
      continue;
    // With signals blocked, the restored panel does not report a splitter move of its own. The
    // former blocking state is put back afterwards instead of being simply cleared.
    const bool blocked = window->m_controlPanel->blockSignals(true);
    window->m_controlPanel->RestoreSplitterSetting();
    window->m_controlPanel->blockSignals(blocked);
  }
}

void MainWindow::TilePropertyPanel(bool tiled)
{
  if (!m_bSinglePanel || sender() != m_propertyPanel)
    return;
  for (MainWindow* window : m_listMainWindows)
  {
    if (window == this)
      continue;
    const bool blocked = window->m_propertyPanel->blockSignals(true);
    // SetTabbed expects the opposite of the signal's value: tiled means not tabbed.
    window->m_propertyPanel->SetTabbed(!tiled);
    window->m_propertyPanel->blockSignals(blocked);
  }
}

void MainWindow::ViewToolbar(bool show)
{
  m_toolbar->setVisible(show);
}

void MainWindow::ViewFullScreen(bool full)
{
  if (full)
    showFullScreen();
  else
    showNormal();
}

void MainWindow::changeEvent(QEvent* event)
{
  // The window system can change the full-screen state too, so the menu entry follows the actual
  // state. Its signals are blocked to keep the update from acting as a user's choice, and the
  // pointer is tested because such events can arrive before the action exists.
  if (event->type() == QEvent::WindowStateChange && m_actViewFullScreen)
  {
    const bool blocked = m_actViewFullScreen->blockSignals(true);
    m_actViewFullScreen->setChecked(isFullScreen());
    m_actViewFullScreen->blockSignals(blocked);
  }
  QMainWindow::changeEvent(event);
}

void MainWindow::OnROIFromGrid()
{
  m_dlgGridROI->show();
  m_dlgGridROI->raise();
}

void MainWindow::FileSaveMovie()
{
  m_movieFrameWriter->show();
  m_movieFrameWriter->activateWindow();
  m_movieFrameWriter->raise();
}

// Switches user input for the whole window off or on; each call that turns it off needs a later
// one that turns it on. The view only loses its mouse handling and is not disabled as a widget.
void MainWindow::EnableInteraction(bool on)
{
  m_trackWindow->EnableMouse(on);
  m_imageWindow->setEnabled(on);
  m_controlPanel->setEnabled(on);
  // Handle 1 lies between the first two items; Qt keeps handle 0 hidden. The result is null when
  // the splitter has no second item.
  if (QSplitterHandle* handle = m_splitterMain->handle(1))
    handle->setEnabled(on);
  if (QSplitterHandle* handle = m_splitterImage->handle(1))
    handle->setEnabled(on);
  m_toolbar->setEnabled(on);
  menuBar()->setEnabled(on);
}

// Needs the panels from CreateChildWindows. Unique connections make a repeated call harmless, as
// each follower still runs once per signal.
void MainWindow::ConnectPanelFollowers()
{
  connect(m_controlPanel, &ControlPanel::GeometryChanged, this, &MainWindow::ChangePanelGeometry,
          Qt::UniqueConnection);
  connect(m_controlPanel, &ControlPanel::SplitterMoved, this, &MainWindow::MovePanelSplitter,
          Qt::UniqueConnection);
  connect(m_propertyPanel, &PropertyPanel::Tiled, this, &MainWindow::TilePropertyPanel, Qt::UniqueConnection);
}
