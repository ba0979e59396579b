#pragma once

#include <QHash>
#include <QItemDelegate>
#include <QPointer>

class TreeWidgetItem;

// The delegate of every property tree: builds a cell's inline editor from the editor type and option map
// stored in its TreeWidgetItem, loads the cell into it, relays the editor's change signal through the
// owning item, writes the edited value back and paints closed cells (editor hint, colour swatch,
// gradient bar, histogram).
class ItemDelegate : public QItemDelegate
{
  Q_OBJECT
public:
  explicit ItemDelegate(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

  void SetEditorHintVisible(bool bShow) { m_bShowEditorHint = bShow; }
  bool IsEditorHintVisible() const { return m_bShowEditorHint; }

  // The TreeWidgetItem of a cell's row (role 38 of column 0), null when there is none.
  static TreeWidgetItem* ItemOf(const QModelIndex& index);

signals:
  void selectionChanged(const QVariant& userdata);

private slots:
  void commitAndCloseEditor();
  void commitEditor();
  void onSelectionChanged(int nSel);

private:
  QWidget* createLineEdit(QWidget* parent, const QVariantMap& options) const;
  QWidget* createSpinBox(QWidget* parent, const QVariantMap& options) const;
  QWidget* createDoubleSpinBox(QWidget* parent, const QVariantMap& options) const;
  QWidget* createSpinBoxSlider(QWidget* parent, const QVariantMap& options) const;
  QWidget* createDoubleSpinBoxSlider(QWidget* parent, const QVariantMap& options) const;
  QWidget* createPushButton(QWidget* parent, const QVariantMap& options) const;
  QWidget* createComboBox(QWidget* parent, const QVariantMap& options) const;
  QWidget* createColorComboBox(QWidget* parent, const QVariantMap& options) const;
  QWidget* createCheckBox(QWidget* parent, const QVariantMap& options) const;
  QWidget* createScrollBarBox(QWidget* parent, const QVariantMap& options) const;
  QWidget* createHistogramWidget(QWidget* parent, const QVariantMap& options) const;
  QWidget* createSpectrumComboBox(QWidget* parent, const QVariantMap& options) const;
  QWidget* createSelectableText(QWidget* parent, const QVariantMap& options) const;
  QWidget* createCheckBoxComboBox(QWidget* parent, const QVariantMap& options) const;

  bool m_bShowEditorHint = true;
  // The item that owns each open combo editor: only that item relays the chosen entry's data.
  mutable QHash<const QObject*, QPointer<TreeWidgetItem>> m_comboOwners;
  // Height of a spin box, measured once: every row has it (less 4 pixels).
  mutable int m_nSpinBoxHeight = -1;
};
