/*
 * Creates the track tool windows hidden, wires the track view's actions to them, and runs the
 * dialogs that save tracks or add new ones from a brief. CreateTrackToolWindows needs an existing
 * track window and has to run before the show methods and FileAnimateFilter, which use the window
 * pointers unchecked. The tool windows live on and are shown and hidden, while the save and brief
 * dialogs are built anew for each request.
 */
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

void MainWindow::CreateTrackToolWindows()
{
  // One pointer stands for all three windows, so a second call neither duplicates them nor
  // connects the actions twice.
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
  // The empty qOverload picks the version without a parameter: the action's checked flag is
  // dropped and triggering it shows the window.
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

  // The writer replaces an existing file only with a complete one.
  if (!m_doc->SaveTrackFile(dialog.GetTrackFilename(), dialog.GetSaveScalars(), dialog.GetSaveMeanScalars()))
    Prompt::Get()->Warning(this, tr("Error"), tr("Error occured while saving track file"));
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
  // The group's flag follows both showing and hiding, but the window is given the group only when
  // it is shown.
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
