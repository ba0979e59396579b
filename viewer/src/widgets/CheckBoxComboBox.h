#pragma once

#include <QComboBox>
#include <QVariant>
#include <QVariantList>

class QStandardItem;
class QStandardItemModel;

// A combo box whose entries carry check boxes. A checked-items list holds one bool per entry, in entry
// order (not the entries' data).
class CheckBoxComboBox : public QComboBox
{
  Q_OBJECT
public:
  explicit CheckBoxComboBox(QWidget* parent = nullptr);

  QVariantList CheckedItems() const;

signals:
  void ItemCheckStateChanged(int nIndex, bool bChecked);
  void CheckedItemsChanged(const QVariantList& checkedData);

public slots:
  void addItem(const QString& text, bool bChecked, const QVariant& data = QVariant());
  void setItemCheckState(int nIndex, bool checked);
  void setCheckedItems(const QVariantList& checkedList);

protected slots:
  void OnItemChanged(QStandardItem* item);

private:
  QStandardItemModel* m_model = nullptr;
};
