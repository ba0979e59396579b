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

protected:
  // Escape on a number editor that applied values while open applies the value it opened with again.
  bool eventFilter(QObject* object, QEvent* event) override;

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

  // A number editor (kinds 1 to 4) and its row's item. The box signals on every key, and again on Enter
  // even when nothing changed: the item hears a number only when it differs from the one the box showed
  // last, whether loaded or sent.
  struct NumberEditor
  {
    QPointer<TreeWidgetItem> item;
    QVariant opened; // the cell's value when the editor opened, as the cell holds it (not rounded)
    QVariant loaded; // the cell's value the editor was last loaded from
    QVariant shown;  // the box's number after the last load or relay
    bool loading = false;
    bool sent = false; // a number reached the item since the editor opened
  };
  template <class Box>
  void LoadNumber(QWidget* editor, Box* box, TreeWidgetItem* item, const QVariant& value) const;
  void RelayNumber(const QObject* editor, const QVariant& value) const;
  void ApplyOpenedNumber(const QObject* editor) const;

  bool m_bShowEditorHint = true;
  mutable QHash<const QObject*, NumberEditor> m_numberEditors;
  // The item that owns each open combo editor: only that item relays the chosen entry's data.
  mutable QHash<const QObject*, QPointer<TreeWidgetItem>> m_comboOwners;
  // Height of a spin box, measured once: every row has it (less 4 pixels).
  mutable int m_nSpinBoxHeight = -1;
};
