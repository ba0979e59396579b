#include "DialogUpdate.h"
#include "MainWindow.h"

DialogUpdate* MainWindow::GetUpdateDialog() const
{
  return m_dlgUpdate;
}

void MainWindow::CreateUpdateDialog()
{
  if (m_dlgUpdate)
    return;
  m_dlgUpdate = new DialogUpdate(this);
  m_dlgUpdate->hide();
}

void MainWindow::HelpCheckUpdate(bool forced)
{
  CreateUpdateDialog();
  if (forced)
    m_dlgUpdate->show();
  m_dlgUpdate->CheckUpdate();
}

void MainWindow::HelpCheckUpdate()
{
  HelpCheckUpdate(true);
}
