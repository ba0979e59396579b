// Data actions of the main window: images added to the data set, the camera of a scene, and the
// exports (statistics, density map, VRML scene, scatter-plot data); the volume remap that scenes use;
// the documentation.

#include "MainWindow.h"

#include "DataPath.h"
#include "ImageData.h"
#include "Prompt.h"
#include "TrackDoc.h"
#include "TrackGroup.h"
#include "TrackWindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace
{
// An empty path means that no override is set. The static is built on first use, so it does not
// depend on the initialization order of other files.
QString& DocumentationFileOverride()
{
  static QString path;
  return path;
}

MainWindow::UrlOpener& Opener()
{
  static MainWindow::UrlOpener opener = &QDesktopServices::openUrl;
  return opener;
}
} // namespace

// Returns true when the caller has to stop. Both checks are needed: a load can still be in
// progress when RefuseWhileLoading lets the call through.
bool MainWindow::RefuseImageWhileLoading()
{
  // Until its result is taken in, the document belongs to the load: an image attached now would make
  // the load's data unusable.
  if (RefuseWhileLoading())
    return true;
  if (!IsLoading())
    return false;
  Prompt::Get()->Information(this, tr("still running"), tr("still running"));
  return true;
}

// An empty path, as left by a cancelled file dialog, or a missing document returns false without a
// message. Failures of the load itself are reported here, so callers need not report them again.
bool MainWindow::LoadImageFile(const QString& path, double* windowLevel)
{
  if (path.isEmpty() || !m_doc)
    return false;
  ImageData* image = m_doc->LoadImageData(QFile::encodeName(path).constData(), windowLevel, false);
  if (image)
  {
    emit ImageLoaded(image);
    return true;
  }
  if (m_doc->GetImageError() == ImageData::ERROR_READ)
    ReportError(tr("Error"), tr("Can not read image file ") + path + tr(". "));
  else
    ReportError(tr("Error"), tr("Can not load image file. Unknown error."));
  return false;
}

void MainWindow::FileOpenImage()
{
  // Checked before the file dialog, so nobody picks an image that would then be refused.
  if (RefuseImageWhileLoading() || !m_doc)
    return;
  const QString name =
      Prompt::Get()->OpenFileName(this, tr("Open"), m_strLastDir, tr("Image Files (*.hdr *.nii *.nii.gz)"));
  LoadImageFile(name);
}

// On failure no signal goes out and the panels keep their state.
bool MainWindow::RemapVolume(int* dim, float* voxelSize)
{
  if (!m_doc || !m_doc->RemapVolume(dim, voxelSize))
    return false;
  // Every panel and action starts again on the new grid.
  emit FileOpened(true);
  return true;
}

void MainWindow::FileLoadCameraFromScene()
{
  const QString name = Prompt::Get()->OpenFileName(this, tr("Open Scene"), m_strLastDir,
                                                   tr("Scene Files (*.scene);;All Files (*)"));
  // An empty name means the dialog was cancelled and ends quietly; the export methods below treat
  // it the same way.
  if (!name.isEmpty() && !m_trackWindow->LoadCameraFromScene(name))
    ReportError(tr("Error"), tr("Could not load camera info from scene."));
}

void MainWindow::FileExportStats()
{
  const QString name = Prompt::Get()->SaveFileName(this, tr("Export Stats"), m_strLastDir, QString());
  if (!name.isEmpty() && !m_trackWindow->ExportAllStats(name))
    Prompt::Get()->Warning(this, tr("Error"), tr("Could not save file %1").arg(name));
}

void MainWindow::FileSaveDensity()
{
  if (!m_doc)
    return;
  const QString name = Prompt::Get()->SaveFileName(this, tr("Save Density Map"), m_strLastDir,
                                                   tr("Nifi File (*.nii);;Analyze File (*.hdr)"));
  if (!name.isEmpty() && !m_doc->SaveDensityMap(QFile::encodeName(name).constData()))
    ReportError(tr("Error"), tr("Error saving density map."));
}

void MainWindow::FileExportVRML()
{
  QString name =
      Prompt::Get()->SaveFileName(this, tr("Export as VRML"), m_strLastDir, tr("VRML files (*.wrl)"));
  if (name.isEmpty())
    return;
  // The test ignores case and looks at the last suffix only: "brain.WRL" stays as it is, while
  // "brain.v2" becomes "brain.v2.wrl".
  if (QFileInfo(name).suffix().toLower() != "wrl")
    name += ".wrl";
  // The exporter itself tells nobody when it cannot write: the view checks the file it leaves.
  if (!m_trackWindow->SaveImage(name, false, 1))
    Prompt::Get()->Warning(this, tr("Error"), tr("Could not save file %1").arg(name));
}

void MainWindow::ShowTrackScatterPlot()
{
  TrackGroup* group = m_trackWindow->GetCurrentTrackGroup();
  if (!group)
    return;
  const QString name = Prompt::Get()->SaveFileName(this, tr("Save"), m_strLastDir, QString());
  if (name.isEmpty())
    return;
  if (!group->SaveScatterPlotData(name))
    Prompt::Get()->Warning(this, tr("Error"), tr("Could not save file %1").arg(name));
  // The view is redrawn whether or not the data could be written.
  m_trackWindow->Render();
}

// The override wins; otherwise it is README.md in the default data folder. The result is empty
// when there is no such folder, and the file's existence is not checked here.
QString MainWindow::DocumentationFile()
{
  if (!DocumentationFileOverride().isEmpty())
    return DocumentationFileOverride();
  const std::string folder = DataPath::DefaultDataDir();
  if (folder.empty())
    return QString();
  return QDir(QString::fromStdString(folder)).filePath("README.md");
}

// Returns the former override so that a caller can put it back later; an empty path restores the
// default lookup.
QString MainWindow::SetDocumentationFile(const QString& path)
{
  const QString previous = DocumentationFileOverride();
  DocumentationFileOverride() = path;
  return previous;
}

MainWindow::UrlOpener MainWindow::SetUrlOpener(UrlOpener opener)
{
  UrlOpener previous = Opener();
  // An empty opener selects the desktop's own again, so the stored function can be called without
  // a check in HelpDocumentation. The old one was copied before this assignment replaces it.
  Opener() = opener ? std::move(opener) : UrlOpener(&QDesktopServices::openUrl);
  return previous;
}

void MainWindow::HelpDocumentation()
{
  const QString file = DocumentationFile();
  // This also catches the empty path from DocumentationFile, since an empty name is not a file.
  if (!QFileInfo(file).isFile())
  {
    Prompt::Get()->Information(
        this, tr("Error"),
        tr("The documentation file %1 was not found.").arg(QDir::toNativeSeparators(file)));
    return;
  }
  if (!Opener()(QUrl::fromLocalFile(file)))
    Prompt::Get()->Information(this, tr("Error"),
                               tr("No browser could be started to show the documentation. It is the file %1.")
                                   .arg(QDir::toNativeSeparators(file)));
}
