/*
 * Asks the user for a segmentation file and its table, then hands both to the track window. The
 * dialog is made on first use and kept; each opening starts from the last folder and the table of
 * the last successful load.
 */
#include "MainWindow.h"

#include "DialogLoadSegmentation.h"
#include "Prompt.h"
#include "TrackWindow.h"

#include <QFile>

void MainWindow::CreateSegmentationDialog()
{
  if (m_dlgLoadSegmentation)
    return;
  m_dlgLoadSegmentation = new DialogLoadSegmentation(this);
  m_dlgLoadSegmentation->hide();
}

bool MainWindow::LoadSegmentationFile(const QString& file, const QString& lutFile)
{
  // No name means nothing to load: this counts as success and leaves the remembered table alone.
  if (file.isEmpty())
    return true;
  const QByteArray lut = QFile::encodeName(lutFile);
  if (!m_trackWindow->LoadSegmentation(QFile::encodeName(file).constData(), lut.constData()))
  {
    Prompt::Get()->Information(this, tr("Error"), tr("Can not load segmentation file. "));
    return false;
  }
  // The next segmentation dialog offers it again (an empty name too: that load used no table).
  m_strLUTFile = lutFile;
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
  // The result can be dropped, as a failed load has already shown its message.
  LoadSegmentationFile(m_dlgLoadSegmentation->GetSegmentationFilename(),
                       m_dlgLoadSegmentation->GetLUTFilename());
}
