#include "MainWindow.h"

#include "DialogLoadSegmentation.h"
#include "Prompt.h"
#include "TrackWindow.h"

#include <QFile>
#include <QSettings>

namespace
{
// The look-up table of the last segmentation loaded, offered again by the next segmentation dialog.
const char* const kLUTFileKey = "RecentFile/LUTFile";
} // namespace

void MainWindow::CreateSegmentationDialog()
{
  if (m_dlgLoadSegmentation)
    return;
  m_dlgLoadSegmentation = new DialogLoadSegmentation(this);
  m_dlgLoadSegmentation->hide();
  m_strLUTFile = QSettings().value(kLUTFileKey).toString();
}

bool MainWindow::LoadSegmentationFile(const QString& file, const QString& lutFile)
{
  if (file.isEmpty())
    return true;
  const QByteArray lut = QFile::encodeName(lutFile);
  if (!m_trackWindow->LoadSegmentation(QFile::encodeName(file).constData(), lut.constData()))
  {
    Prompt::Get()->Information(this, tr("Error"), tr("Can not load segmentation file. "));
    return false;
  }
  m_strLUTFile = lutFile;
  // Kept at once, so that a window opened later offers it too; an empty name keeps the last table.
  if (!m_strLUTFile.isEmpty())
    QSettings().setValue(kLUTFileKey, m_strLUTFile);
  return true;
}

void MainWindow::FileOpenSegmentation()
{
  if (RefuseWhileLoading())
    return;
  CreateSegmentationDialog();
  m_dlgLoadSegmentation->SetLastDir(m_strLastDir);
  m_dlgLoadSegmentation->SetLUTFilename(m_strLUTFile);
  if (Prompt::Get()->Exec(m_dlgLoadSegmentation) != QDialog::Accepted)
    return;
  LoadSegmentationFile(m_dlgLoadSegmentation->GetSegmentationFilename(),
                       m_dlgLoadSegmentation->GetLUTFilename());
}
