#pragma once

#include <QColor>
#include <QGradientStops>
#include <QObject>
#include <QTreeWidgetItem>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// Data roles of a tree cell beyond Qt's own (display 0, tooltip 3, what's this 5, font 6, foreground 9).
enum TreeItemRole
{
  TreeItemRoleValue = Qt::UserRole,          // the cell's value: input and output of its editor
  TreeItemRoleEditorType = Qt::UserRole + 1, // int, an EditorType
  TreeItemRoleEditorData = Qt::UserRole + 2, // QVariantMap of editor options
  TreeItemRoleUserDataType = Qt::UserRole + 3,
  TreeItemRoleUserData = Qt::UserRole + 4, // pointer as an unsigned 64-bit integer
  TreeItemRoleEnabled = Qt::UserRole + 5,
  TreeItemRoleItemObject = Qt::UserRole + 6, // the row's TreeWidgetItem, column 0 only
  TreeItemRoleUserObject = Qt::UserRole + 7  // QPointer<QObject> to the user data when that is an object
};

// The kind of inline editor of a cell.
enum EditorType
{
  EditorTypeNone = -1,
  EditorTypeLineEdit = 0,
  EditorTypeSpinBox = 1,
  EditorTypeDoubleSpinBox = 2,
  EditorTypeSpinBoxSlider = 3,
  EditorTypeDoubleSpinBoxSlider = 4,
  EditorTypePushButton = 5,
  EditorTypeComboBox = 6,
  EditorTypeColorComboBox = 7,
  EditorTypeCheckBox = 8,
  EditorTypeScrollBarBox = 9,
  EditorTypeHistogram = 10,
  EditorTypeSpectrumComboBox = 11,
  EditorTypeSelectableText = 12,
  EditorTypeCheckBoxComboBox = 13
};

// What a row's user-data pointer points to.
enum TreeItemDataType
{
  TreeItemDataTypeTrackGroup = 0,
  TreeItemDataTypeROI = 1,
  TreeItemDataTypeSegmentation = 2,
  TreeItemDataTypeGridGroup = 4,
  TreeItemDataTypeSliceFilter = 6,
  TreeItemDataTypeROIFilter = 7,
  TreeItemDataTypeTrackGroupFilter = 8,
  TreeItemDataTypeCutFilter = 9
};

// A row of a property tree. Everything it holds lives in the cells' data roles; while an editor of one of
// its cells is open the item relays the editor's change signal as its own.
class TreeWidgetItem : public QObject, public QTreeWidgetItem
{
  Q_OBJECT
public:
  explicit TreeWidgetItem(int type = Type);
  TreeWidgetItem(QTreeWidget* tree, int type = Type);
  TreeWidgetItem(QTreeWidget* tree, QTreeWidgetItem* preceding, int type = Type);
  TreeWidgetItem(QTreeWidgetItem* parent, int type = Type);
  TreeWidgetItem(QTreeWidgetItem* parent, QTreeWidgetItem* preceding, int type = Type);

  // The parent row (the QObject part never has a parent).
  using QTreeWidgetItem::parent;

  // Display text and value; an invalid value stores the text as the value.
  void setColumn(int column, const QString& text, const QVariant& value = QVariant());
  void setText(int column, const QString& text);
  void setEditor(int column, int editorType, const QVariantMap& options = QVariantMap());
  int editorType(int column) const;
  QVariantMap editorData(int column) const;
  bool isEditable(int column) const;

  void enable(int column, bool bEnable);
  void enable(bool bEnable);
  void enableChild(bool bEnable);
  bool isEnabled(int column) const;

  void setGray(int column, bool bGray);
  void setGray(bool bGray);
  void setBold(int column, bool bBold);
  void setWhatsThis(const QString& text);

  void setUserData(int column, int dataType, void* data);
  void setUserData(int dataType, void* data);
  void* userData(int column) const;
  // User data that is an object: its address as setUserData stores it, and a guarded reference by which
  // the row tells its own object from a later one made at the same address.
  template <class T> void setUserObject(int dataType, T* object)
  {
    setUserData(dataType, object);
    setUserObjectReference(object);
  }
  // The row's object while it lives; null once it is deleted or when the row holds none.
  QObject* userObject(int column) const;
  int userDataType(int column) const;

  void clearChildren();

  // The item of a row, from the item-object role of its column 0 (null when there is none).
  static TreeWidgetItem* FromItem(const QTreeWidgetItem* item);

signals:
  void textChanged(const QString& text);
  void buttonReleased();
  void valueChanged(int value);
  void valueChanged(double value);
  void selectionChanged(int index);
  void selectionChanged(const QVariant& data);
  void checkedItemsChanged(const QVariantList& checked);
  void colorChanged(const QColor& color);
  void toggled(bool checked);
  void mousePressed();
  void colorGradientChanged(const QGradientStops& stops);
  void colorGradientChanged(const QVariantMap& map);

private:
  void setUserObjectReference(QObject* object);
  void Init();
  void UpdateToolTip(int column);
};
