#include "MainWindow.h"

#include "AboutDialog.h"
#include "BatchPrompt.h"
#include "ControlPanel.h"
#include "ImageData.h"
#include "ImageWindow.h"
#include "MovieFrameWriter.h"
#include "NetworkConnector.h"
#include "NetworkWidget.h"
#include "Prompt.h"
#include "TrackDoc.h"
#include "TrackWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>

QList<MainWindow*> MainWindow::m_listMainWindows;

namespace
{
void ExitApplication(int code)
{
  // Queued: a failure found before the event loop runs (a scene argument that cannot be read) must
  // still end it.
  QMetaObject::invokeMethod(
      qApp, [code]() { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

MainWindow::ExitFunction g_exitFunction = &ExitApplication;
} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags()), m_dZoom(0), m_trackWindow(nullptr), m_doc(nullptr),
      m_dlgProgress(nullptr), m_threadLoading(this), m_nLoadsStarted(0), m_nResultsReceived(0),
      m_nDiscardUpTo(0), m_bCancelRequested(false)
{
  setWindowTitle(QCoreApplication::applicationName());
  setObjectName("Velumine_MainWindow");
  setAcceptDrops(true);
  setAttribute(Qt::WA_DeleteOnClose);
  setUnifiedTitleAndToolBarOnMac(false);

  m_widgetCentral = new QWidget(this);
  setCentralWidget(m_widgetCentral);
  CreateChildWindows();
  CreateActionsAndToolbar();
  CreateMenus();
  ConnectImagePanelActions();

  statusBar()->showMessage(tr("Ready"));
  // The default size of a new window.
  resize(800, 600);

  m_listMainWindows << this;
  if (m_listMainWindows.size() > 1 && m_bSyncCamera)
    SyncCamera(true);
  for (MainWindow* window : m_listMainWindows)
    window->MainWindowAdded(this);

  // Every action that follows these starts disabled.
  emit FileOpened(false);
  emit m_trackWindow->CurrentTrackGroupChanged(false);
  emit m_trackWindow->CurrentImageDataChanged(false);
  emit m_trackWindow->CurrentROIChanged(false);

  connect(&m_threadLoading, &LoadingThread::LoadingFinished, this, &MainWindow::PostLoading,
          Qt::QueuedConnection);
  connect(qApp, &QApplication::focusChanged, this, &MainWindow::RaisePopWidgets);
  connect(m_controlPanel, &ControlPanel::WidgetShown, this, &MainWindow::UpdateViewControlPanel);

  // Whatever parent the view was built under, it announces the images loaded here.
  connect(this, &MainWindow::ImageLoaded, m_trackWindow, &TrackView::ImageAdded, Qt::UniqueConnection);
  if (m_listMainWindows.size() == 1)
  {
    // Later windows get these from the window that makes them, and read no settings. The first
    // window offers the scenes a crashed session left.
    ConnectPanelFollowers();
    ReadSettings();
    OfferRecovery();
  }
  // Every window autosaves its own scene.
  StartAutosave();
}

MainWindow::~MainWindow()
{
  // Tool windows hidden while the children go move the focus: nothing of this window may follow it.
  disconnect(qApp, &QApplication::focusChanged, this, &MainWindow::RaisePopWidgets);
  CloseDoc();
  delete m_movieFrameWriter;
  m_movieFrameWriter = nullptr;
  delete m_dlgProgress;
  m_dlgProgress = nullptr;
  if (m_bSinglePanel)
    m_controlPanel->SaveSettings();
  // The connector goes before the view it mirrors; what it says while it closes its links is for
  // nobody here.
  disconnect(m_connector, nullptr, this, nullptr);
  delete m_connector;
  m_connector = nullptr;
  delete m_trackWindow;
  m_trackWindow = nullptr;
  delete m_controlPanel;
  m_controlPanel = nullptr;

  const int index = m_listMainWindows.indexOf(this);
  if (index >= 0)
  {
    m_listMainWindows.removeAt(index);
    for (MainWindow* window : m_listMainWindows)
      window->MainWindowRemoved(this, index);
  }
  RemoveSceneFilesOnDestroy();
  // m_threadLoading goes last: its destructor aborts a running load and waits for it.
}

MainWindow::ExitFunction MainWindow::SetExitFunction(ExitFunction function)
{
  ExitFunction previous = g_exitFunction;
  g_exitFunction = function ? function : &ExitApplication;
  return previous;
}

MainWindow* MainWindow::GetMainWindow(QWidget* widget)
{
  if (!widget)
    return nullptr;
  QObject* root = widget;
  while (root->parent())
    root = root->parent();
  return qobject_cast<MainWindow*>(root);
}

TrackWindow* MainWindow::GetTrackWindow(QWidget* widget)
{
  MainWindow* window = GetMainWindow(widget);
  return window ? window->m_trackWindow : nullptr;
}

void MainWindow::MainWindowAdded(MainWindow* wnd)
{
  // Every window's menu lists the entries of all windows: a new window takes those of the others too.
  if (wnd == this)
  {
    for (MainWindow* window : m_listMainWindows)
      m_menuWindow->addAction(window->m_actWindowActivate);
  }
  else
  {
    m_menuWindow->addAction(wnd->m_actWindowActivate);
  }
  if (m_listMainWindows.size() > 1)
  {
    m_actFileCloseAll->setEnabled(true);
    m_actWindowEqualSize->setEnabled(true);
  }
}

void MainWindow::MainWindowRemoved(MainWindow* wnd, int)
{
  m_menuWindow->removeAction(wnd->m_actWindowActivate);
  UpdateWindowActivateAction();
  if (m_listMainWindows.size() < 2)
  {
    m_actFileCloseAll->setEnabled(false);
    m_actWindowEqualSize->setEnabled(false);
  }
}

MainWindow* MainWindow::FileNewWindow()
{
  // The new view starts from this view's settings.
  m_trackWindow->SaveSettings();
  MainWindow* window = new MainWindow();
  const int titleHeight = geometry().top() - frameGeometry().top();
  window->move(pos() + QPoint(titleHeight, titleHeight));
  window->RearrangeWindow(this);
  window->show();
  window->ConnectPanelFollowers();
  return window;
}

void MainWindow::ForceRaise()
{
  show();
  raise();
  activateWindow();
  setFocus(Qt::OtherFocusReason);
}

void MainWindow::HelpAbout()
{
  AboutDialog dlg(this);
  dlg.exec();
}

void MainWindow::UpdateWindowTitle()
{
  QString title = QCoreApplication::applicationName() + tr(" - ") + GetTrackFileName();
  if (!m_strSceneFileName.isEmpty())
    title += " (" + QFileInfo(m_strSceneFileName).fileName() + ")";
  setWindowTitle(title);
}

void MainWindow::SaveScreenCapture()
{
  if (m_strScreenShotFile.isEmpty())
    return;
  const QString file = m_strScreenShotFile;
  m_strScreenShotFile.clear();
  const bool saved = m_trackWindow->SaveImage(file, true, 1);
  if (!saved)
    std::fprintf(stderr, "%s\n", qPrintable(tr("Can not save screen capture to %1.").arg(file)));
  // A message written during the run (a save that failed, say) fails the run as well.
  const BatchPrompt* batch = BatchPrompt::Installed();
  const bool succeeded = saved && !(batch && batch->ErrorReported());
  if (!succeeded)
    g_exitFunction(1);
  QTimer::singleShot(1000, this,
                     [this, succeeded]()
                     {
                       close();
                       if (succeeded)
                         g_exitFunction(0);
                     });
}

void MainWindow::EndSaveRun(bool saved)
{
  close();
  g_exitFunction(saved ? 0 : 1);
}

void MainWindow::ReportError(const QString& title, const QString& text)
{
  if (IsBatchCapture() || BatchPrompt::Installed())
  {
    // A command-line capture runs unattended: no box may wait for an answer.
    std::fprintf(stderr, "%s\n", qPrintable(text));
    g_exitFunction(1);
    return;
  }
  // An error on the road of a recovery also says where the scene of last time is kept.
  const QString kept = KeepUnrecoveredAutosave();
  Prompt::Get()->Information(this, title, kept.isEmpty() ? text : text + "\n\n" + kept);
}

bool MainWindow::event(QEvent* e)
{
  return QMainWindow::event(e);
}

void MainWindow::showEvent(QShowEvent* event)
{
  QMainWindow::showEvent(event);
  ApplyFirstStartSizes();
}

QSize MainWindow::MinimumViewSize() const
{
  return m_trackWindow->minimumSizeHint().expandedTo(m_trackWindow->minimumSize());
}

void MainWindow::ApplyFirstStartSizes()
{
  // Without kept sizes the splitters give the image panel and the control panel only their smallest
  // hints: slice boards a few pixels tall, and trees that cut their names and values. Taken once the
  // window has its size, as shares of it capped at what the panels need; the stretching view takes the
  // rest, now and at every later resize.
  const int lineHeight = fontMetrics().height();
  if (m_bFirstStartPanelWidth)
  {
    m_bFirstStartPanelWidth = false;
    const int length = m_splitterMain->width() - m_splitterMain->handleWidth();
    // Never more than the view's column leaves: a wish the splitter cannot meet would move the panel
    // again at the next change of any minimum width.
    int viewColumn = m_splitterMain->widget(0)->minimumSizeHint().width();
    // The image panel's side controls, too, keep their width beside the smallest boards.
    if (m_imageWindow->isVisibleTo(this))
    {
      const int images = m_imageWindow->GetWidthForControls();
      const int viewMinimum = MinimumViewSize().width();
      const bool below = m_splitterImage->orientation() == Qt::Vertical;
      viewColumn = std::max(viewColumn, below ? std::max(images, viewMinimum)
                                              : images + m_splitterImage->handleWidth() + viewMinimum);
    }
    const int room = length - viewColumn;
    const int panel = std::min({20 * lineHeight, length * 45 / 100, room});
    m_splitterMain->setSizes({length - panel, panel});
  }
  if (m_bFirstStartImagePanelSize && m_imageWindow->isVisibleTo(this))
  {
    m_bFirstStartImagePanelSize = false;
    const bool below = m_splitterImage->orientation() == Qt::Vertical;
    const int length = (below ? m_splitterImage->height() : m_splitterImage->width()) - m_splitterImage->handleWidth();
    const QSize viewMinimum = MinimumViewSize();
    const int room = length - (below ? viewMinimum.height() : viewMinimum.width());
    int panel = std::min({13 * lineHeight, length * 40 / 100, room});
    // At a side, the column is at least as wide as the panel's controls.
    if (!below)
      panel = std::max(panel, std::min(m_imageWindow->GetWidthForControls(), room));
    QList<int> sizes = {panel, panel};
    sizes[m_splitterImage->indexOf(m_trackWindow)] = length - panel;
    m_splitterImage->setSizes(sizes);
  }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
  if (!AskToSaveBeforeClosing())
  {
    event->ignore();
    return;
  }
  m_monitor->close();
  CloseDoc();
  WriteSettings();
  if (m_bSinglePanel)
  {
    m_controlPanel->blockSignals(true);
    m_controlPanel->close();
  }
  event->accept();
}
