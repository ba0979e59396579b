#include "MainApplication.h"

#include "BatchPrompt.h"
#include "CommandLineOptions.h"
#include "InstanceChannel.h"
#include "MainWindow.h"
#include "MessageLog.h"
#include "SplashScreen.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QSettings>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>

// Q_INIT_RESOURCE must not sit inside a namespace.
static void RegisterAppResources()
{
  Q_INIT_RESOURCE(app);
}

void MainApplication::InitResources()
{
  static const bool registered = (RegisterAppResources(), true);
  (void)registered;
}

QString MainApplication::GetVersionString()
{
  InitResources();
  QFile file(":/about.html");
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    return QString();
  return VersionFromPage(QString::fromUtf8(file.readAll()));
}

QString MainApplication::VersionFromPage(const QString& html)
{
  QTextDocument document;
  document.setHtml(html);
  const QStringList words = document.toPlainText().split(' ', Qt::KeepEmptyParts);
  for (int i = 0; i < words.size(); i++)
  {
    if (words[i].trimmed() == "Version")
      return i + 1 < words.size() ? words[i + 1].trimmed() : QString();
  }
  return QString();
}

MainApplication::MainApplication(int& argc, char** argv)
    : QApplication(argc, argv), m_splash(nullptr), m_bNewInstance(false), m_dZoom(0)
{
  InitResources();
  // Autosave and working scenes live here; nobody else needs to read them.
  InstanceChannel::CreatePrivateFolder(QDir::homePath() + "/.velumine");
  // Debug lines of the workers go to the log; standard error keeps the messages meant for the user.
  MessageLog::Install(QDir::homePath() + "/.velumine/velumine.log");

  // For tests of the built program only: an autosave period shorter than a minute.
  MainWindow::SetAutosaveInterval(qEnvironmentVariableIntValue("VELUMINE_AUTOSAVE_MSEC"));

  const CommandLineOptions options = ExtractCommandLineOptions(argc, argv);
  m_strFileName = options.strFileName;
  m_bNewInstance = options.bNewInstance;
  m_dZoom = options.dZoom;
  m_strViewPoint = options.strViewPoint;
  m_mapArgs = options.mapArgs;
  // Captures and saves from the command line run unattended: every message goes to standard error.
  if (!m_mapArgs.value("ScreenShotFile").toString().isEmpty() || m_mapArgs.contains("SaveTrackGroupPath") ||
      m_mapArgs.contains("SaveSceneFile"))
  {
    m_batchPrompt = std::make_unique<BatchPrompt>(stderr);
    Prompt::Install(m_batchPrompt.get());
  }

  setApplicationName("Velumine");
  setOrganizationName("Corvanel");
  setOrganizationDomain("corvanel.example");

  QIcon icon;
  icon.addFile(":/app16.png", QSize(16, 16));
  icon.addFile(":/app32.png", QSize(32, 32));
  setWindowIcon(icon);

  QFont appFont = font();
  appFont.setPointSize(9);
  setFont(appFont);

  // A redirected start should flash nothing while another viewer's splash is up.
  if (QSettings().value("Application/Splash", 0).toInt() < 1)
    CreateSplashScreen();
}

MainApplication::~MainApplication()
{
  if (m_batchPrompt && Prompt::Get() == m_batchPrompt.get())
    Prompt::Install(nullptr);
  delete m_splash;
  MessageLog::Uninstall();
}

void MainApplication::LoadFile(const QString& path)
{
  if (MainWindow::m_listMainWindows.isEmpty())
    m_strFileName = path;
  else
    MainWindow::m_listMainWindows.first()->LoadNewFile(path, QVariantMap());
}

void MainApplication::ProbeForPrimary()
{
  if (!m_channel)
    m_channel = new InstanceChannel(InstanceChannel::DefaultFolder(), this);
  connect(m_channel, &InstanceChannel::ProbeFinished, this, &MainApplication::ProcessProbeResult,
          Qt::UniqueConnection);
  m_channel->Probe(m_strFileName);
}

void MainApplication::ProcessProbeResult(int result)
{
  switch (result)
  {
  case InstanceChannel::PROBE_HANDED_OVER:
    Quit();
    break;
  case InstanceChannel::PROBE_NO_PRIMARY:
    CreateMainWindow();
    CreateInstanceServer();
    break;
  default:
    // Someone holds the channel but did not take the file: open it here, leave the name alone.
    std::fprintf(stderr, "velumine: %s (%s); opening a new window.\n",
                 InstanceChannel::ProbeResultText(result),
                 qPrintable(m_channel ? m_channel->ErrorString() : QString()));
    CreateMainWindow();
    break;
  }
}

void MainApplication::CreateSplashScreen()
{
  InitResources();
  if (!m_splash)
    m_splash = new SplashScreen(QPixmap(":/splash_screen.png"));
  m_splash->show();
  QSettings settings;
  settings.setValue("Application/Splash", 1);
  settings.sync();
  disconnect(this, &QCoreApplication::aboutToQuit, this, &MainApplication::UnsetSplashFlag);
  connect(this, &QCoreApplication::aboutToQuit, this, &MainApplication::UnsetSplashFlag);
}

void MainApplication::UnsetSplashFlag()
{
  QSettings().setValue("Application/Splash", 0);
}

void MainApplication::CreateMainWindow()
{
  CreateSplashScreen();
  MainWindow* wnd = new MainWindow();
  wnd->show();
  m_splash->finish(wnd);
  if (m_dZoom > 0)
    wnd->m_dZoom = m_dZoom;
  wnd->m_strViewPoint = m_strViewPoint;
  if (!m_strFileName.isEmpty())
    wnd->LoadNewFile(m_strFileName, m_mapArgs);
  // A command-line capture or save runs unattended: no box, and nothing on the network.
  if (!IsUnattendedRun(m_mapArgs))
    wnd->HelpCheckUpdate(false);
}

void MainApplication::CreateInstanceServer()
{
  if (!m_channel)
    m_channel = new InstanceChannel(InstanceChannel::DefaultFolder(), this);
  if (!m_channel->Listen([this](const QString& file) { return InstanceExist(file); }))
  {
    std::fprintf(stderr, "velumine: later starts will open their own windows: %s\n",
                 qPrintable(m_channel->ErrorString()));
    return;
  }
  // A start that comes while this process quits should become the primary, not wait for an answer.
  connect(this, &QCoreApplication::aboutToQuit, m_channel, &InstanceChannel::Close, Qt::UniqueConnection);
}

bool MainApplication::InstanceExist(const QString& file)
{
  if (MainWindow::m_listMainWindows.isEmpty())
    return false;
  QPointer<MainWindow> wnd = MainWindow::m_listMainWindows.last();
  // Answered first: opening may ask the user something, and the starting process is waiting.
  QTimer::singleShot(0, wnd,
                     [wnd, file]()
                     {
                       if (!file.isEmpty())
                         wnd->LoadNewFile(file, QVariantMap());
                       if (wnd)
                         wnd->ForceRaise();
                     });
  return true;
}

void MainApplication::Quit()
{
  std::printf("\nExisting instance of Velumine was found on the same computer. Command was redirected to the "
              "existing instance.\n\nTo force start a new instance of Velumine, run 'velumine -new'.\n\n");
  std::fflush(stdout);
  quit();
}

void MainApplication::CheckOpenCommand()
{
  if (!MainWindow::m_listMainWindows.isEmpty())
    MainWindow::m_listMainWindows.first()->CheckFileToOpen();
}
