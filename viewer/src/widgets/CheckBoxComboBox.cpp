/*
 * Keeps each entry's check mark in a standard item model that the combo box owns, and turns the
 * model's itemChanged into two signals: the entry that changed, then the whole list of states.
 * Changes made through the setters are silent, so a caller can load states without hearing its own
 * change back.
 */
#include "CheckBoxComboBox.h"

#include <QStandardItemModel>

CheckBoxComboBox::CheckBoxComboBox(QWidget* parent) : QComboBox(parent)
{
  m_model = new QStandardItemModel(this);
  setModel(m_model);
  connect(m_model, &QStandardItemModel::itemChanged, this, &CheckBoxComboBox::OnItemChanged);
}

void CheckBoxComboBox::addItem(const QString& text, bool bChecked, const QVariant& data)
{
  // The item is set up before it joins the model, so these calls raise no itemChanged.
  auto* item = new QStandardItem(text);
  item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
  item->setCheckState(bChecked ? Qt::Checked : Qt::Unchecked);
  item->setData(data, Qt::UserRole);
  m_model->appendRow(item);
}

void CheckBoxComboBox::setItemCheckState(int nIndex, bool checked)
{
  QStandardItem* item = m_model->item(nIndex);
  if (!item)
    return;
  // The model's itemChanged reaches OnItemChanged through the model, so the model is silenced too.
  blockSignals(true);
  m_model->blockSignals(true);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  m_model->blockSignals(false);
  blockSignals(false);
  update();
}

void CheckBoxComboBox::setCheckedItems(const QVariantList& checkedList)
{
  // Values beyond the last entry are ignored: with two entries, a list of three uses its first
  // two.
  blockSignals(true);
  m_model->blockSignals(true);
  // Entries beyond the end of a shorter list keep their state.
  for (int i = 0; i < m_model->rowCount() && i < checkedList.size(); ++i)
    m_model->item(i)->setCheckState(checkedList[i].toBool() ? Qt::Checked : Qt::Unchecked);
  m_model->blockSignals(false);
  blockSignals(false);
  update();
}

QVariantList CheckBoxComboBox::CheckedItems() const
{
  QVariantList list;
  for (int i = 0; i < m_model->rowCount(); ++i)
    list << QVariant(m_model->item(i)->checkState() == Qt::Checked);
  return list;
}

void CheckBoxComboBox::OnItemChanged(QStandardItem* item)
{
  // itemChanged covers an item's other data too, so a changed text is also reported here, with the
  // check state as it stands.
  emit ItemCheckStateChanged(item->row(), item->checkState() == Qt::Checked);
  emit CheckedItemsChanged(CheckedItems());
}
