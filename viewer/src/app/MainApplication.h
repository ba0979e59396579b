#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

class BatchPrompt;
class InstanceChannel;
class SplashScreen;

// The viewer's application object: command-line options, settings identity, icons and font, the
// splash screen and the single-instance channel by which a second start hands its file to the
// viewer that already runs.
class MainApplication : public QApplication
{
  Q_OBJECT

public:
  MainApplication(int& argc, char** argv);
  ~MainApplication() override;

  // The version number that the about page carries after the word "Version"; empty without one.
  static QString GetVersionString();
  // The same rule on any HTML page: the trimmed word after the first word that equals "Version".
  static QString VersionFromPage(const QString& html);
  // Registers the embedded pictures and about page (they live in a static library).
  static void InitResources();

  bool IsNewInstance() const { return m_bNewInstance; }
  // With no main window, remembers the path for the first one; else opens it in the first window.
  void LoadFile(const QString& path);
  // Hands the file argument to a running viewer; the outcome decides whether this process opens a
  // window, becomes the primary, or ends.
  void ProbeForPrimary();

public slots:
  void CreateMainWindow();
  void CreateInstanceServer();
  void CreateSplashScreen();
  void Quit();

private slots:
  void ProcessProbeResult(int result);
  void UnsetSplashFlag();
  void CheckOpenCommand();

private:
  // The primary's side of a hand-over: true when a window takes the file on.
  bool InstanceExist(const QString& file);

  SplashScreen* m_splash;
  QString m_strFileName;
  QPointer<InstanceChannel> m_channel;
  bool m_bNewInstance;
  double m_dZoom;
  QString m_strViewPoint;
  QVariantMap m_mapArgs;
  // Installed for a command-line capture, which nobody watches.
  std::unique_ptr<BatchPrompt> m_batchPrompt;
};
