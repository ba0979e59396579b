#include "DialogUpdate.h"
#include "MainWindow.h"
#include "Prompt.h"

#include <QCoreApplication>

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
  // A build without an update address has no server to ask: the user who asks is told so, the check
  // at start-up says and sends nothing.
  if (DialogUpdate::DescriptionUrl().isEmpty())
  {
    if (forced)
      Prompt::Get()->Information(this, tr("Update Software"),
                                 tr("This build of %1 has no update address, so it can not check for "
                                    "a newer version.")
                                     .arg(QCoreApplication::applicationName()));
    return;
  }
  if (forced)
    m_dlgUpdate->show();
  m_dlgUpdate->CheckUpdate();
}

void MainWindow::HelpCheckUpdate()
{
  HelpCheckUpdate(true);
}
