/*
 * Wires the form so that OK checks the trimmed file name and browsing fills in the name field. The
 * entries are not copied: the getters read the widgets directly, so they give the current state
 * after acceptance too.
 */
#include "DialogSaveTrack.h"

#include "Prompt.h"
#include "ui_DialogSaveTrack.h"

#include <QFileInfo>

DialogSaveTrack::DialogSaveTrack(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui_DialogSaveTrack>())
{
  ui->setupUi(this);
  connect(ui->m_btnOpen, &QToolButton::clicked, this, &DialogSaveTrack::OnButtonOpen);
  connect(ui->m_buttonBox, &QDialogButtonBox::accepted, this, &DialogSaveTrack::OnOK);
  connect(ui->m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

DialogSaveTrack::~DialogSaveTrack() = default;

QString DialogSaveTrack::GetTrackFilename() const
{
  return ui->m_editTrackFile->text().trimmed();
}

bool DialogSaveTrack::GetSaveScalars() const
{
  return ui->m_checkSaveScalars->isChecked();
}

bool DialogSaveTrack::GetSaveMeanScalars() const
{
  return ui->m_checkSaveMeanScalars->isChecked();
}

void DialogSaveTrack::OnOK()
{
  if (GetTrackFilename().isEmpty())
  {
    Prompt::Get()->Warning(this, tr("Error"), tr("Please enter the track file name."));
    return;
  }
  accept();
}

void DialogSaveTrack::OnButtonOpen()
{
  const QString name = Prompt::Get()->SaveFileName(this, tr("Save Track File"), m_strLastDir,
                                                   tr("Track Files (*.trk);;All Files (*)"));
  // An empty name means the chooser was cancelled, so the name field and the remembered folder
  // stay as they are. Otherwise /data/a.trk makes /data the folder for the next browse.
  if (name.isEmpty())
    return;
  ui->m_editTrackFile->setText(name);
  m_strLastDir = QFileInfo(name).absolutePath();
}
