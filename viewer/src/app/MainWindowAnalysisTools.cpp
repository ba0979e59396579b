#include "MainWindow.h"

#include "DialogLoadBrief.h"
#include "DialogSaveTrack.h"
#include "FilterAnimationDialog.h"
#include "Prompt.h"
#include "TrackDoc.h"
#include "TrackGroup.h"
#include "TrackWindow.h"
#include "WidgetConvolutionTrackGroup.h"
#include "WidgetTrackFrame.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace
{
// A name beside path that no file has yet, for writing the new file before it replaces path.
QString SiblingName(const QString& path)
{
  const QFileInfo info(path);
  for (int n = 0;; ++n)
  {
    const QString candidate = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                              QStringLiteral(".saving") + (n ? QString::number(n) : QString());
    if (!QFileInfo::exists(candidate))
      return candidate;
  }
}
} // namespace

void MainWindow::CreateTrackToolWindows()
{
  if (m_wndTrackFrame)
    return;
  m_wndTrackFrame = new WidgetTrackFrame(this);
  m_wndTrackFrame->hide();
  m_wndConvMap = new WidgetConvolutionTrackGroup(this);
  m_wndConvMap->hide();
  m_dlgFilterAnimation = new FilterAnimationDialog(this);
  m_dlgFilterAnimation->hide();

  TrackWindow* view = m_trackWindow;
  connect(view->m_actTrackNewFromBrief, &QAction::triggered, this, &MainWindow::OnTrackNewFromBrief);
  connect(view->m_actShowTrackFrame, &QAction::triggered, this, &MainWindow::ShowTrackFrameWindow);
  connect(view->m_actShowConvMap, &QAction::triggered, this, qOverload<>(&MainWindow::ShowConvMapWindow));
  for (QAction* action : {view->m_actTrackNewFromBrief, view->m_actShowTrackFrame, view->m_actShowConvMap})
    action->setEnabled(true);
  // The convolution window works on the data set's groups: it goes when the data set is closed.
  connect(this, &MainWindow::FileOpened, m_wndConvMap,
          [this](bool opened)
          {
            if (!opened)
              m_wndConvMap->hide();
          });
}

void MainWindow::FileSaveAs()
{
  if (RefuseWhileLoading() || !m_doc)
    return;
  DialogSaveTrack dialog(this);
  dialog.SetLastDir(m_strLastDir);
  if (Prompt::Get()->Exec(&dialog) != QDialog::Accepted)
    return;
  m_strLastDir = dialog.GetLastDir();

  const QString target = dialog.GetTrackFilename();
  const QString partial = SiblingName(target);
  bool saved = m_doc->SaveTrackFile(partial, dialog.GetSaveScalars(), dialog.GetSaveMeanScalars());
  if (saved)
  {
    // The new file takes the old one's permissions, then replaces it in one step.
    if (QFileInfo::exists(target))
      QFile::setPermissions(partial, QFile::permissions(target));
    saved = std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) == 0;
  }
  if (!saved)
  {
    QFile::remove(partial);
    Prompt::Get()->Warning(this, tr("Error"), tr("Error occured while saving track file"));
  }
}

void MainWindow::OnTrackNewFromBrief()
{
  if (!m_doc)
    return;
  DialogLoadBrief dialog(this);
  if (Prompt::Get()->Exec(&dialog) == QDialog::Accepted)
    m_trackWindow->TrackNewFromBrief(dialog.GetBriefString());
}

void MainWindow::ShowTrackFrameWindow(bool show)
{
  m_wndTrackFrame->setVisible(show);
  TrackGroup* tg = m_trackWindow->GetCurrentTrackGroup();
  if (!tg)
    return;
  tg->SetShowTrackFrame(show);
  if (show)
    m_wndTrackFrame->SetTrackGroup(tg);
  m_trackWindow->Render();
}

void MainWindow::ShowConvMapWindow(bool show)
{
  m_wndConvMap->setVisible(show);
  if (TrackGroup* tg = m_trackWindow->GetCurrentTrackGroup())
    m_wndConvMap->SetTrackGroup(tg);
}

void MainWindow::ShowConvMapWindow()
{
  ShowConvMapWindow(true);
}

void MainWindow::FileAnimateFilter()
{
  m_dlgFilterAnimation->show();
  m_dlgFilterAnimation->activateWindow();
  m_dlgFilterAnimation->raise();
}
