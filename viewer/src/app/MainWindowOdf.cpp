// ODF volumes of the main window: the file command, the worker thread that reads them, their arrival
// and failure, and their end with the data set. Also the first group of a data set, which is a grid
// group when the document holds grid elements.

#include "MainWindow.h"

#include "OdfData.h"
#include "Prompt.h"
#include "TrackDoc.h"
#include "TrackWindow.h"

#include <QFileInfo>
#include <QProgressDialog>

void MainWindow::FileLoadOdf()
{
  // The glyphs are placed on the track volume's grid: without a data set there is nothing to ask for.
  if (!m_doc)
    return;
  const QString path = Prompt::Get()->OpenFileName(this, tr("Select ODF file"), m_strLastDir,
                                                   tr("Uncompressed Nifti files (*.nii)"));
  if (path.isEmpty() || !m_doc)
    return;
  bool invert[3];
  m_doc->GetInversionFlags(invert);
  auto* odf = new OdfData(nullptr, invert);
  if (m_dlgProgress)
    connect(odf, &OdfData::Progress, m_dlgProgress, &QProgressDialog::setValue);
  odf->moveToThread(&m_threadOdf);
  m_threadOdf.start();
  m_listOdfLoading.append(odf);
  // Connected before the request, so that a quick load cannot report before its result is heard.
  connect(odf, &OdfData::DataLoaded, this, &MainWindow::OnOdfDataLoaded,
          Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
  connect(odf, &OdfData::LoadFailed, this, &MainWindow::OnOdfDataFailed,
          Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
  const char* order = m_doc->m_header.original_voxel_order;
  emit odf->LoadFromFileTriggered(path, QString::fromLatin1(order, int(qstrnlen(order, 4))));
}

void MainWindow::OnOdfDataLoaded(OdfData* data)
{
  // A result of a load that CloseDoc stopped arrives after its volume was deleted: the pointer is
  // only compared. The worker was joined before the deletion, so every such result was posted before
  // any later load could reuse the address, and is handled first.
  const int index = m_listOdfLoading.indexOf(data);
  if (index < 0)
    return;
  m_listOdfLoading.removeAt(index);
  if (!m_doc || !data->IsOnGrid(m_doc->m_nDim))
  {
    const QString file = data->GetFileName();
    data->deleteLater();
    if (m_dlgProgress)
      m_dlgProgress->reset();
    if (m_doc)
      ReportError(tr("Error"), OdfData::GetMismatchMessage(file));
    return;
  }
  if (m_listOdfData.contains(data))
    return;
  m_listOdfData.append(data);
  m_trackWindow->OnOdfDataLoaded(data);
}

void MainWindow::OnOdfDataFailed(OdfData* data)
{
  const int index = m_listOdfLoading.indexOf(data);
  if (index < 0)
    return;
  m_listOdfLoading.removeAt(index);
  const QString message = data->GetErrorMessage();
  data->deleteLater();
  if (m_dlgProgress)
    m_dlgProgress->reset();
  ReportError(tr("Error"), message);
}

void MainWindow::StopOdfLoading()
{
  for (OdfData* odf : m_listOdfLoading)
    odf->RequestAbort();
  if (m_threadOdf.isRunning())
  {
    m_threadOdf.quit();
    m_threadOdf.wait();
  }
  // The worker has ended: nothing runs on these objects any more, and their queued results find them
  // gone from the list.
  qDeleteAll(m_listOdfLoading);
  m_listOdfLoading.clear();
}

void MainWindow::DeleteOdfData()
{
  qDeleteAll(m_listOdfData);
  m_listOdfData.clear();
}

void MainWindow::CreateFirstGroup()
{
  const QString gridError = m_doc->TakeGridFileError();
  if (!m_doc->m_listGridElements.isEmpty())
    m_trackWindow->GridNew();
  else
    m_trackWindow->TrackNew();
  if (!gridError.isEmpty())
    ReportError(tr("Error"), gridError);
}
