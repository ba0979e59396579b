#include "MainWindow.h"

#include "AboutDialog.h"
#include "BatchPrompt.h"
#include "ImageData.h"
#include "MovieFrameWriter.h"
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
#include <QStatusBar>
#include <QTimer>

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

  m_trackWindow = new TrackWindow(this);
  setCentralWidget(m_trackWindow);
  m_movieFrameWriter = new MovieFrameWriter(this);
  m_movieFrameWriter->hide();
  CreateSegmentationDialog();
  CreateTrackToolWindows();
  CreateProgressDialog();
  CreateUpdateDialog();
  CreateActions();
  CreateMenus();

  statusBar()->showMessage(tr("Ready"));
  // The default size of a new window.
  resize(800, 600);

  m_listMainWindows << this;
  for (MainWindow* window : m_listMainWindows)
    window->MainWindowAdded(this);

  // Every action that follows these starts disabled.
  emit FileOpened(false);
  emit m_trackWindow->CurrentTrackGroupChanged(false);
  emit m_trackWindow->CurrentImageDataChanged(false);
  emit m_trackWindow->CurrentROIChanged(false);

  connect(&m_threadLoading, &LoadingThread::LoadingFinished, this, &MainWindow::PostLoading,
          Qt::QueuedConnection);

  // Whatever parent the view was built under, it announces the images loaded here.
  connect(this, &MainWindow::ImageLoaded, m_trackWindow, &TrackView::ImageAdded, Qt::UniqueConnection);
  // The first window offers the scene a crashed session left; every window autosaves its own.
  if (m_listMainWindows.size() == 1)
    OfferRecovery();
  StartAutosave();
}

MainWindow::~MainWindow()
{
  CloseDoc();
  delete m_movieFrameWriter;
  m_movieFrameWriter = nullptr;
  delete m_dlgProgress;
  m_dlgProgress = nullptr;
  delete m_trackWindow;
  m_trackWindow = nullptr;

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

void MainWindow::CreateActions()
{
  m_actFileOpen = new QAction(QIcon(":/file_open.png"), tr("&Open Track or Scene..."), this);
  m_actFileOpen->setShortcut(QKeySequence(tr("Ctrl+O")));
  m_actFileOpen->setStatusTip(tr("Open a track file"));
  m_actFileOpen->setToolTip(tr("Open Track"));
  connect(m_actFileOpen, &QAction::triggered, this, &MainWindow::FileOpen);

  m_actFileAdd = new QAction(tr("&Add Track..."), this);
  m_actFileAdd->setStatusTip(tr("Add a track file"));
  m_actFileAdd->setToolTip(tr("Add Track"));
  connect(m_actFileAdd, &QAction::triggered, this, &MainWindow::FileAdd);
  // A further file needs a data set to join.
  connect(this, &MainWindow::FileOpened, m_actFileAdd, &QAction::setEnabled);

  m_actFileClose = new QAction(tr("&Close"), this);
  m_actFileClose->setShortcut(QKeySequence(tr("Ctrl+W")));
  m_actFileClose->setStatusTip(tr("Close the track file"));
  connect(m_actFileClose, &QAction::triggered, this, &MainWindow::FileClose);

  m_actFileCloseAll = new QAction(tr("Close &All"), this);
  m_actFileCloseAll->setStatusTip(tr("Close all the track files"));
  m_actFileCloseAll->setEnabled(false);
  connect(m_actFileCloseAll, &QAction::triggered, this, &MainWindow::FileCloseAll);

  m_actFileExit = new QAction(tr("E&xit"), this);
  m_actFileExit->setStatusTip(tr("Quit the program"));
  connect(m_actFileExit, &QAction::triggered, qApp, &QApplication::closeAllWindows);

  m_actHelpAbout = new QAction(tr("&About Velumine..."), this);
  m_actHelpAbout->setStatusTip(tr("Show program information"));
  connect(m_actHelpAbout, &QAction::triggered, this, &MainWindow::HelpAbout);

  // The orientation marker shows only over data.
  connect(this, &MainWindow::FileOpened, m_trackWindow, &TrackView::ShowOverlayRenderer);
}

void MainWindow::CreateMenus()
{
  m_menuFile = menuBar()->addMenu(tr("&File"));
  m_menuFile->addAction(m_actFileOpen);
  m_menuFile->addAction(m_actFileAdd);
  m_menuFile->addSeparator();
  m_menuFile->addAction(m_actFileClose);
  m_menuFile->addAction(m_actFileCloseAll);
  m_menuFile->addSeparator();
  m_menuFile->addAction(m_actFileExit);

  m_menuHelp = menuBar()->addMenu(tr("&Help"));
  m_menuHelp->addAction(m_actHelpAbout);
}

void MainWindow::MainWindowAdded(MainWindow*)
{
  if (m_listMainWindows.size() > 1)
    m_actFileCloseAll->setEnabled(true);
}

void MainWindow::MainWindowRemoved(MainWindow*, int)
{
  if (m_listMainWindows.size() < 2)
    m_actFileCloseAll->setEnabled(false);
}

MainWindow* MainWindow::FileNewWindow()
{
  // The new view starts from this view's settings.
  m_trackWindow->SaveSettings();
  MainWindow* window = new MainWindow();
  const int titleHeight = geometry().top() - frameGeometry().top();
  window->move(pos() + QPoint(titleHeight, titleHeight));
  window->show();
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

void MainWindow::EnableInteraction(bool on)
{
  m_trackWindow->EnableInteractor(on);
  menuBar()->setEnabled(on);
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
  Prompt::Get()->Information(this, title, text);
}

bool MainWindow::event(QEvent* e)
{
  return QMainWindow::event(e);
}

void MainWindow::showEvent(QShowEvent* event)
{
  QMainWindow::showEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
  if (!AskToSaveBeforeClosing())
  {
    event->ignore();
    return;
  }
  CloseDoc();
  event->accept();
}
