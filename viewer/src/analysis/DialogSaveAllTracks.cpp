/*
 * Lets the user tick track groups, one output form and a target directory, and answers the
 * caller's questions about these choices; it writes nothing itself. The tree is filled once at
 * construction and holds group identifiers, which are resolved to groups only when the caller
 * asks. Clicks and toggles lead to UpdateUI, which enables saving only while a group and a form
 * are chosen.
 */
#include "DialogSaveAllTracks.h"

#include "Prompt.h"
#include "TrackGroup.h"
#include "TrackToolView.h"
#include "ui_DialogSaveAllTracks.h"

#include <QPushButton>

DialogSaveAllTracks::DialogSaveAllTracks(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui_DialogSaveAllTracks>()), m_view(TrackToolView(parent))
{
  ui->setupUi(this);
  // Without a view the tree stays empty, so GetTrackGroups returns an empty list and UpdateUI
  // keeps the button disabled.
  if (m_view)
  {
    for (TrackGroup* tg : m_view->GetTrackGroups())
    {
      auto* item = new QTreeWidgetItem(ui->treeWidget);
      item->setText(0, tg->GetName());
      item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
      item->setCheckState(0, Qt::Checked);
      item->setData(0, Qt::UserRole, tg->GetID());
    }
  }
  // Changing a check box in the tree arrives as a click on its item; the lambda drops the item and
  // column that UpdateUI does not take.
  connect(ui->treeWidget, &QTreeWidget::itemClicked, this, [this] { UpdateUI(); });
  for (QCheckBox* box : {ui->checkBoxSaveTrk, ui->checkBoxSaveVolume, ui->checkBoxSaveEndPoints})
    connect(box, &QCheckBox::toggled, this, &DialogSaveAllTracks::UpdateUI);
  connect(ui->toolButtonOpen, &QToolButton::clicked, this, &DialogSaveAllTracks::OnOpen);
  connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

DialogSaveAllTracks::~DialogSaveAllTracks() = default;

QTreeWidget* DialogSaveAllTracks::GetTreeWidget() const
{
  return ui->treeWidget;
}

void DialogSaveAllTracks::SetLastDir(const QString& dir)
{
  ui->lineEditDir->setText(dir);
}

QString DialogSaveAllTracks::GetSaveDir() const
{
  return ui->lineEditDir->text().trimmed();
}

// The result follows the order of the tree, which is the view's order when the dialog was made.
// Groups added since then are not listed.
QList<TrackGroup*> DialogSaveAllTracks::GetTrackGroups() const
{
  QList<TrackGroup*> groups;
  if (!m_view)
    return groups;
  for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i)
  {
    QTreeWidgetItem* item = ui->treeWidget->topLevelItem(i);
    if (item->checkState(0) != Qt::Checked)
      continue;
    // By identifier: a group deleted while the dialog was open is no longer found.
    if (TrackGroup* tg = m_view->GetTrackGroup(item->data(0, Qt::UserRole).toInt()))
      groups << tg;
  }
  return groups;
}

bool DialogSaveAllTracks::GetSaveAsTrk() const
{
  return ui->checkBoxSaveTrk->isChecked();
}

bool DialogSaveAllTracks::GetSaveAsVolume() const
{
  return ui->checkBoxSaveVolume->isChecked();
}

bool DialogSaveAllTracks::GetSaveAsEndPoints() const
{
  return ui->checkBoxSaveEndPoints->isChecked();
}

// The first ticked form wins, in the order track file, volume, end points: with volume and end
// points both ticked the result is 1. With none ticked it is -1, which UpdateUI treats as nothing
// to save.
int DialogSaveAllTracks::GetSaveType() const
{
  if (GetSaveAsTrk())
    return 0;
  if (GetSaveAsVolume())
    return 1;
  if (GetSaveAsEndPoints())
    return 2;
  return -1;
}

void DialogSaveAllTracks::UpdateUI()
{
  bool anyGroup = false;
  // Stops at the first ticked group, since one is enough.
  for (int i = 0; i < ui->treeWidget->topLevelItemCount() && !anyGroup; ++i)
    anyGroup = ui->treeWidget->topLevelItem(i)->checkState(0) == Qt::Checked;
  if (QPushButton* button = ui->buttonBox->button(QDialogButtonBox::SaveAll))
    button->setEnabled(anyGroup && GetSaveType() >= 0);
}

void DialogSaveAllTracks::OnOpen()
{
  // An empty result, as after cancelling, keeps the directory already entered.
  const QString dir = Prompt::Get()->ExistingDirectory(this, tr("Select Directory"), ui->lineEditDir->text());
  if (!dir.isEmpty())
    ui->lineEditDir->setText(dir);
}

void DialogSaveAllTracks::OnSaveAll()
{
  accept();
}
