/*
 * Collects a segmentation file name and an optional look-up-table name, and accepts only when the
 * needed names are filled in. The choosers write into the same edit fields the user can type in,
 * and both the getters and OnOK read them trimmed, so a name of blanks counts as empty. Both
 * choosers share m_strLastDir, so a pick in one sets the starting folder of the other.
 */
#include "DialogLoadSegmentation.h"

#include "Prompt.h"
#include "ui_DialogLoadSegmentation.h"

#include <QFileInfo>

DialogLoadSegmentation::DialogLoadSegmentation(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui_DialogLoadSegmentation>())
{
  ui->setupUi(this);
}

// Defined here because unique_ptr must see the complete Ui_DialogLoadSegmentation to delete it,
// and the header only declares that class.
DialogLoadSegmentation::~DialogLoadSegmentation() = default;

void DialogLoadSegmentation::SetLUTFilename(const QString& file)
{
  ui->m_editLUTFile->setText(file);
  ui->m_checkLUT->setChecked(true);
}

QString DialogLoadSegmentation::GetSegmentationFilename() const
{
  return ui->m_editSegmentationFile->text().trimmed();
}

QString DialogLoadSegmentation::GetLUTFilename() const
{
  // Unticking the box hides the name from the caller but leaves the text in the field, so ticking
  // it again brings the name back.
  return ui->m_checkLUT->isChecked() ? ui->m_editLUTFile->text().trimmed() : QString();
}

void DialogLoadSegmentation::OnButtonOpenSegmentation()
{
  const QString name =
      Prompt::Get()->OpenFileName(this, tr("Open Segmentation File"), m_strLastDir,
                                  tr("Segmentation Files (*.nii *.nii.gz *.img);;All Files (*)"));
  // An empty name, as after a cancelled chooser, leaves both the field and the remembered folder
  // as they were.
  if (name.isEmpty())
    return;
  ui->m_editSegmentationFile->setText(name);
  m_strLastDir = QFileInfo(name).absolutePath();
}

void DialogLoadSegmentation::OnButtonOpenLUT()
{
  const QString name =
      Prompt::Get()->OpenFileName(this, tr("Open Look up Table File"), m_strLastDir, tr("LUT Files (*.*)"));
  if (name.isEmpty())
    return;
  ui->m_editLUTFile->setText(name);
  m_strLastDir = QFileInfo(name).absolutePath();
}

void DialogLoadSegmentation::OnOK()
{
  if (GetSegmentationFilename().isEmpty())
  {
    Prompt::Get()->Warning(this, tr("Error"), tr("Please enter the segmentation file name."));
    return;
  }
  if (ui->m_checkLUT->isChecked() && ui->m_editLUTFile->text().trimmed().isEmpty())
  {
    Prompt::Get()->Warning(this, tr("Error"), tr("Please enter the look up table file name."));
    return;
  }
  accept();
}
