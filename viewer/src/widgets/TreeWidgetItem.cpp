/*
 * Keeps a property row's values, editor choice, enabled state and user data in the data roles of
 * its cells, where a delegate can read them without knowing the row's class. Every constructor
 * ends in Init, which makes the row editable and stores a reference to the row itself; FromItem
 * follows that reference back from a plain Qt item. Getters supply a default where a role was
 * never set. Row-wide setters cover just the columns that already hold data, so fill the cells
 * first.
 */
#include "TreeWidgetItem.h"

#include <QFont>
#include <QPointer>

namespace
{
// Only marked for translation here; tr() looks the text up each time a tooltip is set.
const char* const kEditHint = QT_TRANSLATE_NOOP("TreeWidgetItem", "Click to edit/view");
}

TreeWidgetItem::TreeWidgetItem(int type) : QTreeWidgetItem(type)
{
  Init();
}
TreeWidgetItem::TreeWidgetItem(QTreeWidget* tree, int type) : QTreeWidgetItem(tree, type)
{
  Init();
}
TreeWidgetItem::TreeWidgetItem(QTreeWidget* tree, QTreeWidgetItem* preceding, int type)
    : QTreeWidgetItem(tree, preceding, type)
{
  Init();
}
TreeWidgetItem::TreeWidgetItem(QTreeWidgetItem* parent, int type) : QTreeWidgetItem(parent, type)
{
  Init();
}
TreeWidgetItem::TreeWidgetItem(QTreeWidgetItem* parent, QTreeWidgetItem* preceding, int type)
    : QTreeWidgetItem(parent, preceding, type)
{
  Init();
}

void TreeWidgetItem::Init()
{
  // Every cell reaches the delegate through the tree's edit triggers; the delegate decides.
  setFlags(flags() | Qt::ItemIsEditable);
  // Stored as exactly QObject*, the type FromItem asks the variant for before casting down to the
  // row class.
  setData(0, TreeItemRoleItemObject, QVariant::fromValue(static_cast<QObject*>(this)));
}

TreeWidgetItem* TreeWidgetItem::FromItem(const QTreeWidgetItem* item)
{
  if (!item)
    return nullptr;
  // A plain QTreeWidgetItem has no such role, so the variant yields null and the cast passes null
  // on.
  return qobject_cast<TreeWidgetItem*>(item->data(0, TreeItemRoleItemObject).value<QObject*>());
}

void TreeWidgetItem::setColumn(int column, const QString& text, const QVariant& value)
{
  QTreeWidgetItem::setText(column, text);
  // setColumn(1, "3 mm", 3) shows "3 mm" and stores 3, while setColumn(0, "Width") stores "Width"
  // as both.
  setData(column, TreeItemRoleValue, value.isValid() ? value : QVariant(text));
}

// Changes the display only; the value role keeps what setColumn or an editor last stored.
void TreeWidgetItem::setText(int column, const QString& text)
{
  QTreeWidgetItem::setText(column, text);
}

void TreeWidgetItem::setEditor(int column, int type, const QVariantMap& options)
{
  setData(column, TreeItemRoleEditorType, type);
  setData(column, TreeItemRoleEditorData, options);
  // isEditable reads the type back from its role, so the type has to be stored before this.
  setToolTip(column, isEditable(column) ? tr(kEditHint) : QString());
}

int TreeWidgetItem::editorType(int column) const
{
  const QVariant v = data(column, TreeItemRoleEditorType);
  // An unset role would convert to 0, which is EditorTypeLineEdit, hence the explicit check.
  return v.isValid() ? v.toInt() : EditorTypeNone;
}

QVariantMap TreeWidgetItem::editorData(int column) const
{
  return data(column, TreeItemRoleEditorData).toMap();
}

bool TreeWidgetItem::isEditable(int column) const
{
  const int type = editorType(column);
  // Selectable text has an editor type but does not count as editable, so it gets no edit hint.
  // The enabled state plays no part here.
  return type >= 0 && type != EditorTypeSelectableText;
}

// Enabled is a role of this class, not Qt's item flag, so Qt still treats the cell as enabled and
// code that must respect the state has to ask isEnabled. An open editor is closed first when
// disabling.
void TreeWidgetItem::enable(int column, bool bEnable)
{
  if (!bEnable && treeWidget())
    treeWidget()->closePersistentEditor(this, column);
  setGray(column, !bEnable);
  setData(column, TreeItemRoleEnabled, bEnable);
  if (isEditable(column))
    setToolTip(column, bEnable ? tr(kEditHint) : QString());
}

void TreeWidgetItem::enable(bool bEnable)
{
  for (int i = 0; i < columnCount(); ++i)
    enable(i, bEnable);
}

// Reaches direct children only; this row and its grandchildren keep their state, and plain Qt
// items are skipped.
void TreeWidgetItem::enableChild(bool bEnable)
{
  for (int i = 0; i < childCount(); ++i)
    if (TreeWidgetItem* item = FromItem(child(i)))
      item->enable(bEnable);
}

bool TreeWidgetItem::isEnabled(int column) const
{
  const QVariant v = data(column, TreeItemRoleEnabled);
  return v.isValid() ? v.toBool() : true;
}

// Hue and saturation are kept and only the brightness is replaced. A cell with no colour starts as
// black and turns to RGB 192, 192, 192; pure red turns to 192, 0, 0. Switching grey off sets
// brightness 0, which draws black whatever the hue.
void TreeWidgetItem::setGray(int column, bool bGray)
{
  const QVariant stored = data(column, Qt::ForegroundRole);
  QColor color = stored.isValid() ? stored.value<QBrush>().color() : QColor::fromHsv(0, 0, 0);
  int h = 0, s = 0, v = 0;
  color.getHsv(&h, &s, &v);
  color.setHsv(h, s, bGray ? 192 : 0, 255);
  setForeground(column, color);
}

void TreeWidgetItem::setGray(bool bGray)
{
  for (int i = 0; i < columnCount(); ++i)
    setGray(i, bGray);
}

void TreeWidgetItem::setBold(int column, bool bBold)
{
  QFont f = font(column);
  f.setWeight(bBold ? 75 : 50);
  setFont(column, f);
}

void TreeWidgetItem::setWhatsThis(const QString& text)
{
  for (int i = 0; i < columnCount(); ++i)
    QTreeWidgetItem::setWhatsThis(i, text);
}

// The row stores the bare address and never owns or deletes what it points to. Cast the result of
// userData back to the same pointer type that was passed in.
void TreeWidgetItem::setUserData(int column, int dataType, void* ptr)
{
  setData(column, TreeItemRoleUserData, QVariant::fromValue<qulonglong>(reinterpret_cast<quintptr>(ptr)));
  setData(column, TreeItemRoleUserDataType, dataType);
}

void TreeWidgetItem::setUserData(int dataType, void* ptr)
{
  for (int i = 0; i < columnCount(); ++i)
    setUserData(i, dataType, ptr);
}

void* TreeWidgetItem::userData(int column) const
{
  return reinterpret_cast<void*>(quintptr(data(column, TreeItemRoleUserData).toULongLong()));
}

void TreeWidgetItem::setUserObjectReference(QObject* object)
{
  // The guarded pointer turns null when the object is deleted, whereas the address kept by
  // setUserData stays as it was.
  const QVariant reference = QVariant::fromValue(QPointer<QObject>(object));
  for (int i = 0; i < columnCount(); ++i)
    setData(i, TreeItemRoleUserObject, reference);
}

QObject* TreeWidgetItem::userObject(int column) const
{
  return data(column, TreeItemRoleUserObject).value<QPointer<QObject>>().data();
}

int TreeWidgetItem::userDataType(int column) const
{
  const QVariant v = data(column, TreeItemRoleUserDataType);
  // 0 is a real type, TreeItemDataTypeTrackGroup, so a cell without user data reports -1.
  return v.isValid() ? v.toInt() : -1;
}

void TreeWidgetItem::clearChildren()
{
  // Each child is detached before it is deleted, so the count falls every round; its own subtree
  // goes with it.
  while (childCount() > 0)
    delete takeChild(0);
}
