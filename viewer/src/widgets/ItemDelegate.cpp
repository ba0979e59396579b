#include "ItemDelegate.h"

#include "CheckBoxComboBox.h"
#include "ColorComboBox.h"
#include "ColorGradientComboBox.h"
#include "ColorGradientMap.h"
#include "DoubleSpinBoxSlider.h"
#include "HistogramWidget.h"
#include "ScrollBarBox.h"
#include "SpinBoxSlider.h"
#include "TreeWidgetItem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace
{
// Slider positions of a double spin box's range: one per step, rounded. A constant range with step 0
// (a scalar that never varies) or a non-finite quotient leaves the slider a single position.
int SliderSteps(const QDoubleSpinBox* spinBox)
{
  const double n = 0.5 + (spinBox->maximum() - spinBox->minimum()) / spinBox->singleStep();
  if (!std::isfinite(n) || n < 1)
    return 0;
  if (n >= double(INT_MAX))
    return INT_MAX;
  return int(n);
}

bool HasRange(const QVariantMap& options)
{
  return options.contains("Range") && options.value("Range").toList().size() >= 2;
}

// An int spin box without frame, with the range, step, prefix and suffix the options give.
void ApplySpinBoxOptions(QSpinBox* box, const QVariantMap& options)
{
  box->setFrame(false);
  if (HasRange(options))
  {
    const QVariantList range = options.value("Range").toList();
    box->setRange(range[0].toInt(), range[1].toInt());
  }
  if (options.contains("SingleStep"))
    box->setSingleStep(options.value("SingleStep").toInt());
  if (options.contains("Prefix"))
    box->setPrefix(options.value("Prefix").toString());
  if (options.contains("Suffix"))
    box->setSuffix(options.value("Suffix").toString());
}

// A double spin box without frame, with the decimals, range, step, prefix and suffix the options give.
void ApplyDoubleSpinBoxOptions(QDoubleSpinBox* box, const QVariantMap& options)
{
  box->setFrame(false);
  if (options.contains("Decimals"))
    box->setDecimals(options.value("Decimals").toInt());
  if (HasRange(options))
  {
    const QVariantList range = options.value("Range").toList();
    box->setRange(range[0].toDouble(), range[1].toDouble());
  }
  if (options.contains("SingleStep"))
    box->setSingleStep(options.value("SingleStep").toDouble());
  if (options.contains("Prefix"))
    box->setPrefix(options.value("Prefix").toString());
  if (options.contains("Suffix"))
    box->setSuffix(options.value("Suffix").toString());
}

// The first min(entry count, list length) entries of a combo box get the listed flags, icons and data.
void ApplyEntryOptions(QComboBox* combo, const QVariantMap& options)
{
  if (options.contains("ItemSelectable"))
  {
    const QVariantList flags = options.value("ItemSelectable").toList();
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    for (int i = 0; model && i < combo->count() && i < flags.size(); ++i)
    {
      QStandardItem* entry = model->item(i);
      const Qt::ItemFlags both = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
      entry->setFlags(flags[i].toBool() ? (entry->flags() | both) : (entry->flags() & ~both));
    }
  }
  if (options.contains("ItemIcon"))
  {
    const QVariantList icons = options.value("ItemIcon").toList();
    for (int i = 0; i < combo->count() && i < icons.size(); ++i)
      combo->setItemIcon(i, icons[i].value<QIcon>());
  }
  if (options.contains("ItemData"))
  {
    const QVariantList data = options.value("ItemData").toList();
    for (int i = 0; i < combo->count() && i < data.size(); ++i)
      combo->setItemData(i, data[i], Qt::UserRole);
  }
}

// The counts of a "BinData" byte array (signed 64-bit, machine byte order).
std::vector<qint64> BinsOf(const QVariantMap& options)
{
  const QByteArray bytes = options.value("BinData").toByteArray();
  std::vector<qint64> bins(size_t(bytes.size()) / sizeof(qint64));
  if (!bins.empty())
    memcpy(bins.data(), bytes.constData(), bins.size() * sizeof(qint64));
  return bins;
}

// A spin box beside a slider is as wide as the longest number of its range with prefix and suffix, never
// narrower than the control's default: at the default a suffix such as " mm" was cut.
template <class Control> void FitBoxToItsText(Control* control)
{
  control->SetDefaultBoxWidth(
      std::max(control->m_spinBox->minimumWidth(), control->m_spinBox->sizeHint().width()));
}

template <class Control> int BoxAndSliderWidth(const Control* control)
{
  return control->m_spinBox->minimumWidth() + 1 + control->m_slider->minimumSizeHint().width();
}

// The width a number editor needs to show its whole text: a spin box its size hint, a spin box with a
// slider its box and a usable slider. Other editors take the cell as it is (0).
int NeededEditorWidth(const QWidget* editor)
{
  if (const auto* box = qobject_cast<const QAbstractSpinBox*>(editor))
    return box->sizeHint().width();
  if (const auto* control = qobject_cast<const SpinBoxSlider*>(editor))
    return BoxAndSliderWidth(control);
  if (const auto* control = qobject_cast<const DoubleSpinBoxSlider*>(editor))
    return BoxAndSliderWidth(control);
  return 0;
}

// The number a box shows for a value: rounded to its decimals as the box rounds, within its range.
double BoxNumber(const QDoubleSpinBox* box, double value)
{
  return qBound(box->minimum(), QString::number(value, 'f', box->decimals()).toDouble(), box->maximum());
}

int BoxNumber(const QSpinBox* box, int value)
{
  return qBound(box->minimum(), value, box->maximum());
}

// A cell's value as a number; false when the cell holds none.
bool CellNumber(const QVariant& cell, int* number)
{
  bool ok = false;
  *number = cell.toInt(&ok);
  return cell.isValid() && ok;
}

bool CellNumber(const QVariant& cell, double* number)
{
  bool ok = false;
  *number = cell.toDouble(&ok);
  return cell.isValid() && ok;
}

void EmitNumber(TreeWidgetItem* item, const QVariant& number)
{
  if (number.userType() == QMetaType::Int)
    emit item->valueChanged(number.toInt());
  else
    emit item->valueChanged(number.toDouble());
}

QString NumberText(const QString& prefix, const QString& number, const QString& suffix)
{
  return QString("%1%2%3").arg(prefix, number, suffix);
}
} // namespace

ItemDelegate::ItemDelegate(QObject* parent) : QItemDelegate(parent) {}

TreeWidgetItem* ItemDelegate::ItemOf(const QModelIndex& index)
{
  if (!index.isValid())
    return nullptr;
  return qobject_cast<TreeWidgetItem*>(
      index.sibling(index.row(), 0).data(TreeItemRoleItemObject).value<QObject*>());
}

QWidget* ItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                    const QModelIndex& index) const
{
  const QVariant type = index.data(TreeItemRoleEditorType);
  if (!type.isValid())
    return nullptr;
  TreeWidgetItem* item = ItemOf(index);
  if (!item || !item->isEnabled(index.column()))
    return nullptr;
  const QVariantMap options = item->editorData(index.column());

  QWidget* editor = nullptr;
  switch (type.toInt())
  {
  case EditorTypeLineEdit:
    editor = createLineEdit(parent, options);
    break;
  case EditorTypeSpinBox:
    editor = createSpinBox(parent, options);
    break;
  case EditorTypeDoubleSpinBox:
    editor = createDoubleSpinBox(parent, options);
    break;
  case EditorTypeSpinBoxSlider:
    editor = createSpinBoxSlider(parent, options);
    break;
  case EditorTypeDoubleSpinBoxSlider:
    editor = createDoubleSpinBoxSlider(parent, options);
    break;
  case EditorTypePushButton:
    editor = createPushButton(parent, options);
    break;
  case EditorTypeComboBox:
    editor = createComboBox(parent, options);
    m_comboOwners.insert(editor, item);
    connect(editor, &QObject::destroyed, this, [this](QObject* gone) { m_comboOwners.remove(gone); });
    break;
  case EditorTypeColorComboBox:
    editor = createColorComboBox(parent, options);
    break;
  case EditorTypeCheckBox:
    editor = createCheckBox(parent, options);
    break;
  case EditorTypeScrollBarBox:
    editor = createScrollBarBox(parent, options);
    break;
  case EditorTypeHistogram:
    editor = createHistogramWidget(parent, options);
    break;
  case EditorTypeSpectrumComboBox:
    editor = createSpectrumComboBox(parent, options);
    break;
  case EditorTypeSelectableText:
    editor = createSelectableText(parent, options);
    break;
  case EditorTypeCheckBoxComboBox:
    editor = createCheckBoxComboBox(parent, options);
    break;
  default:
    return nullptr;
  }
  editor->setFocusPolicy(Qt::ClickFocus);
  editor->setAutoFillBackground(true);
  return editor;
}

QWidget* ItemDelegate::createLineEdit(QWidget* parent, const QVariantMap&) const
{
  auto* edit = new QLineEdit(parent);
  edit->setFrame(false);
  return edit;
}

QWidget* ItemDelegate::createSpinBox(QWidget* parent, const QVariantMap& options) const
{
  auto* box = new QSpinBox(parent);
  ApplySpinBoxOptions(box, options);
  return box;
}

QWidget* ItemDelegate::createDoubleSpinBox(QWidget* parent, const QVariantMap& options) const
{
  auto* box = new QDoubleSpinBox(parent);
  ApplyDoubleSpinBoxOptions(box, options);
  return box;
}

QWidget* ItemDelegate::createSpinBoxSlider(QWidget* parent, const QVariantMap& options) const
{
  auto* control = new SpinBoxSlider(parent);
  ApplySpinBoxOptions(control->m_spinBox, options);
  // The slider counts in the box's own units.
  if (HasRange(options))
    control->m_slider->setRange(control->m_spinBox->minimum(), control->m_spinBox->maximum());
  if (options.contains("SingleStep"))
    control->m_slider->setSingleStep(control->m_spinBox->singleStep());
  FitBoxToItsText(control);
  return control;
}

QWidget* ItemDelegate::createDoubleSpinBoxSlider(QWidget* parent, const QVariantMap& options) const
{
  auto* control = new DoubleSpinBoxSlider(parent);
  ApplyDoubleSpinBoxOptions(control->m_spinBox, options);
  // One slider position per step of the box.
  if (HasRange(options) || options.contains("SingleStep"))
    control->m_slider->setRange(0, SliderSteps(control->m_spinBox));
  FitBoxToItsText(control);
  return control;
}

QWidget* ItemDelegate::createPushButton(QWidget* parent, const QVariantMap& options) const
{
  auto* button = new QPushButton(parent);
  if (options.contains("Text"))
    button->setText(options.value("Text").toString());
  return button;
}

QWidget* ItemDelegate::createComboBox(QWidget* parent, const QVariantMap& options) const
{
  auto* combo = new QComboBox(parent);
  combo->setFrame(false);
  combo->setEditable(options.value("Editable", false).toBool());
  if (options.contains("ItemText"))
    combo->addItems(options.value("ItemText").toStringList());
  ApplyEntryOptions(combo, options);
  return combo;
}

QWidget* ItemDelegate::createColorComboBox(QWidget* parent, const QVariantMap&) const
{
  auto* combo = new ColorComboBox(parent, QList<QColor>(), QColor());
  combo->setFrame(false);
  return combo;
}

QWidget* ItemDelegate::createCheckBox(QWidget* parent, const QVariantMap&) const
{
  auto* box = new QCheckBox(parent);
  box->setTristate(false);
  return box;
}

QWidget* ItemDelegate::createScrollBarBox(QWidget* parent, const QVariantMap&) const
{
  return new ScrollBarBox(parent);
}

QWidget* ItemDelegate::createHistogramWidget(QWidget* parent, const QVariantMap& options) const
{
  auto* histogram = new HistogramWidget(parent);
  if (options.contains("BinData"))
  {
    const std::vector<qint64> bins = BinsOf(options);
    histogram->SetBinData(bins.data(), int(bins.size()));
  }
  histogram->setContentsMargins(3, 0, 0, 0);
  return histogram;
}

QWidget* ItemDelegate::createSpectrumComboBox(QWidget* parent, const QVariantMap& options) const
{
  auto* combo = new ColorGradientComboBox(parent, QGradientStops());
  combo->SetCurrentColorGradient(options);
  return combo;
}

QWidget* ItemDelegate::createSelectableText(QWidget* parent, const QVariantMap&) const
{
  auto* edit = new QLineEdit(parent);
  edit->setFrame(false);
  edit->setReadOnly(true);
  return edit;
}

QWidget* ItemDelegate::createCheckBoxComboBox(QWidget* parent, const QVariantMap& options) const
{
  auto* combo = new CheckBoxComboBox(parent);
  combo->setFrame(false);
  if (options.contains("ItemText"))
    for (const QString& text : options.value("ItemText").toStringList())
      combo->addItem(text, false);
  if (options.contains("ItemCheckState"))
  {
    const QVariantList states = options.value("ItemCheckState").toList();
    for (int i = 0; i < combo->count() && i < states.size(); ++i)
      combo->setItemCheckState(i, states[i].toBool());
  }
  ApplyEntryOptions(combo, options);
  return combo;
}

void ItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
  QItemDelegate::updateEditorGeometry(editor, option, index);
  // A cell narrower than a number editor's text widens the editor to the right, or over the cells to its
  // left where the view ends first.
  const int needed = NeededEditorWidth(editor);
  if (editor->width() >= needed)
    return;
  QRect rect = editor->geometry();
  rect.setWidth(needed);
  if (const QWidget* view = editor->parentWidget())
    if (rect.right() >= view->width())
      rect.moveRight(view->width() - 1);
  if (rect.left() < 0)
    rect.moveLeft(0);
  editor->setGeometry(rect);
}

void ItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
  const QVariant type = index.data(TreeItemRoleEditorType);
  TreeWidgetItem* item = ItemOf(index);
  if (!editor || !type.isValid() || !item)
    return;
  const QVariant value = index.data(TreeItemRoleValue);
  const QVariantMap options = item->editorData(index.column());
  const QString text = index.data(Qt::DisplayRole).toString();

  // Each relay is dropped while the editor is loaded and made again afterwards: loading never reaches
  // the item's signal, and repeated loads never connect twice. Number editors relay through LoadNumber.
  switch (type.toInt())
  {
  case EditorTypeLineEdit:
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
    {
      disconnect(edit, &QLineEdit::returnPressed, this, &ItemDelegate::commitAndCloseEditor);
      disconnect(edit, &QLineEdit::textChanged, item, &TreeWidgetItem::textChanged);
      if (edit->text() != text)
        edit->setText(text);
      connect(edit, &QLineEdit::returnPressed, this, &ItemDelegate::commitAndCloseEditor);
      connect(edit, &QLineEdit::textChanged, item, &TreeWidgetItem::textChanged);
    }
    break;
  case EditorTypeSpinBox:
    if (auto* box = qobject_cast<QSpinBox*>(editor))
      LoadNumber(editor, box, item, value);
    break;
  case EditorTypeDoubleSpinBox:
    if (auto* box = qobject_cast<QDoubleSpinBox*>(editor))
      LoadNumber(editor, box, item, value);
    break;
  case EditorTypeSpinBoxSlider:
    if (auto* control = qobject_cast<SpinBoxSlider*>(editor))
      LoadNumber(editor, control->m_spinBox, item, value);
    break;
  case EditorTypeDoubleSpinBoxSlider:
    if (auto* control = qobject_cast<DoubleSpinBoxSlider*>(editor))
      LoadNumber(editor, control->m_spinBox, item, value);
    break;
  case EditorTypePushButton:
    if (auto* button = qobject_cast<QPushButton*>(editor))
    {
      disconnect(button, &QPushButton::released, item, &TreeWidgetItem::buttonReleased);
      button->setText(text);
      connect(button, &QPushButton::released, item, &TreeWidgetItem::buttonReleased);
    }
    break;
  case EditorTypeComboBox:
    if (auto* combo = qobject_cast<QComboBox*>(editor))
    {
      auto changed = qOverload<int>(&QComboBox::currentIndexChanged);
      auto target = qOverload<int>(&TreeWidgetItem::selectionChanged);
      disconnect(combo, changed, item, target);
      disconnect(combo, changed, this, &ItemDelegate::onSelectionChanged);
      if (value.toInt() >= 0)
        combo->setCurrentIndex(value.toInt());
      connect(combo, changed, item, target);
      connect(combo, changed, this, &ItemDelegate::onSelectionChanged);
    }
    break;
  case EditorTypeColorComboBox:
    if (auto* combo = qobject_cast<ColorComboBox*>(editor))
    {
      disconnect(combo, &ColorComboBox::colorChanged, item, &TreeWidgetItem::colorChanged);
      combo->SetCurrentColor(QColor(value.toString()));
      connect(combo, &ColorComboBox::colorChanged, item, &TreeWidgetItem::colorChanged);
    }
    break;
  case EditorTypeCheckBox:
    if (auto* box = qobject_cast<QCheckBox*>(editor))
    {
      disconnect(box, &QCheckBox::toggled, item, &TreeWidgetItem::toggled);
      box->setChecked(value.toBool());
      box->setText(text);
      connect(box, &QCheckBox::toggled, item, &TreeWidgetItem::toggled);
    }
    break;
  case EditorTypeHistogram:
    if (auto* histogram = qobject_cast<HistogramWidget*>(editor))
    {
      disconnect(histogram, &HistogramWidget::mousePressed, item, &TreeWidgetItem::mousePressed);
      connect(histogram, &HistogramWidget::mousePressed, item, &TreeWidgetItem::mousePressed);
    }
    break;
  case EditorTypeSpectrumComboBox:
    if (auto* combo = qobject_cast<ColorGradientComboBox*>(editor))
    {
      auto relay = qOverload<const QVariantMap&>(&ColorGradientComboBox::ColorGradientChanged);
      auto target = qOverload<const QVariantMap&>(&TreeWidgetItem::colorGradientChanged);
      disconnect(combo, relay, item, target);
      // The cell paints its option map, so an open editor shows the same gradient.
      combo->SetCurrentColorGradient(options);
      connect(combo, relay, item, target);
    }
    break;
  case EditorTypeSelectableText:
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
      edit->setText(text);
    break;
  case EditorTypeCheckBoxComboBox:
    if (auto* combo = qobject_cast<CheckBoxComboBox*>(editor))
    {
      disconnect(combo, &CheckBoxComboBox::CheckedItemsChanged, item, &TreeWidgetItem::checkedItemsChanged);
      const QVariantList checked = value.toList();
      if (!checked.isEmpty())
        combo->setCheckedItems(checked);
      connect(combo, &CheckBoxComboBox::CheckedItemsChanged, item, &TreeWidgetItem::checkedItemsChanged);
    }
    break;
  default:
    break;
  }
}

void ItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
  const QVariant type = index.data(TreeItemRoleEditorType);
  if (!editor || !model || !type.isValid())
    return;
  // Numbers: the value first, then prefix, number and suffix as the cell's text. A box that still shows
  // the cell's number leaves the cell as it is: an editor confirmed unchanged writes no rounded number,
  // and the text the panel wrote for a number the editor sent stays.
  const QVariant cell = index.data(TreeItemRoleValue);
  auto unchanged = [&](const auto* box)
  {
    decltype(box->value()) held{};
    return CellNumber(cell, &held) && BoxNumber(box, held) == box->value();
  };
  auto writeInt = [&](const QSpinBox* box)
  {
    if (!box || unchanged(box))
      return;
    model->setData(index, box->value(), TreeItemRoleValue);
    model->setData(index, NumberText(box->prefix(), QString::number(box->value()), box->suffix()),
                   Qt::DisplayRole);
  };
  auto writeDouble = [&](const QDoubleSpinBox* box)
  {
    if (!box || unchanged(box))
      return;
    model->setData(index, box->value(), TreeItemRoleValue);
    model->setData(index, NumberText(box->prefix(), QString::number(box->value(), 'g', 6), box->suffix()),
                   Qt::DisplayRole);
  };
  switch (type.toInt())
  {
  case EditorTypeLineEdit:
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
    {
      model->setData(index, edit->text(), Qt::DisplayRole);
      model->setData(index, edit->text(), TreeItemRoleValue);
    }
    break;
  case EditorTypeSpinBox:
    writeInt(qobject_cast<QSpinBox*>(editor));
    break;
  case EditorTypeSpinBoxSlider:
    if (auto* control = qobject_cast<SpinBoxSlider*>(editor))
      writeInt(control->m_spinBox);
    break;
  case EditorTypeDoubleSpinBox:
    writeDouble(qobject_cast<QDoubleSpinBox*>(editor));
    break;
  case EditorTypeDoubleSpinBoxSlider:
    if (auto* control = qobject_cast<DoubleSpinBoxSlider*>(editor))
      writeDouble(control->m_spinBox);
    break;
  case EditorTypeComboBox:
    if (auto* combo = qobject_cast<QComboBox*>(editor))
    {
      model->setData(index, combo->currentIndex(), TreeItemRoleValue);
      model->setData(index, combo->currentText(), Qt::DisplayRole);
    }
    break;
  case EditorTypeCheckBoxComboBox:
    // The cell holds the checked-items list, the form it is loaded from.
    if (auto* combo = qobject_cast<CheckBoxComboBox*>(editor))
    {
      model->setData(index, combo->CheckedItems(), TreeItemRoleValue);
      model->setData(index, combo->currentText(), Qt::DisplayRole);
    }
    break;
  case EditorTypeColorComboBox:
    if (auto* combo = qobject_cast<ColorComboBox*>(editor))
      model->setData(index, combo->GetCurrentColor().name(), TreeItemRoleValue);
    break;
  case EditorTypeCheckBox:
    if (auto* box = qobject_cast<QCheckBox*>(editor))
      model->setData(index, box->isChecked(), TreeItemRoleValue);
    break;
  case EditorTypeSpectrumComboBox:
    if (auto* combo = qobject_cast<ColorGradientComboBox*>(editor))
      model->setData(index, combo->GetCurrentColorGradientMap(), TreeItemRoleValue);
    break;
  default:
    break;
  }
}

template <class Box>
void ItemDelegate::LoadNumber(QWidget* editor, Box* box, TreeWidgetItem* item, const QVariant& cell) const
{
  using Number = decltype(box->value());
  Number value{};
  const bool held = CellNumber(cell, &value);
  if (!m_numberEditors.contains(editor))
  {
    NumberEditor state;
    state.item = item;
    if (held)
      state.opened = QVariant::fromValue(value);
    m_numberEditors.insert(editor, state);
    connect(editor, &QObject::destroyed, this, [this](QObject* gone) { m_numberEditors.remove(gone); });
    connect(box, qOverload<Number>(&Box::valueChanged), this,
            [this, editor](Number number) { RelayNumber(editor, QVariant::fromValue(number)); });
  }
  else
  {
    // An open editor is loaded again whenever its cell changes. Its number stays, and with it the text
    // being typed and its cursor ("12." on the way to 12.5 is not made "12.00"), when the cell's value
    // is the one loaded last (new options, or a new text) or the number the box shows (mostly the one it
    // sent a key ago, written back by the panel).
    NumberEditor& state = m_numberEditors[editor];
    const QVariant loaded = state.loaded;
    state.loaded = QVariant::fromValue(value);
    if (loaded == state.loaded || BoxNumber(box, value) == box->value())
      return;
  }
  m_numberEditors[editor].loading = true;
  box->setValue(value);
  NumberEditor& state = m_numberEditors[editor];
  state.loading = false;
  state.loaded = QVariant::fromValue(value);
  state.shown = QVariant::fromValue(box->value());
}

void ItemDelegate::RelayNumber(const QObject* editor, const QVariant& number) const
{
  const auto found = m_numberEditors.find(editor);
  if (found == m_numberEditors.end() || found->loading || !found->item || number == found->shown)
    return;
  found->shown = number;
  found->sent = true;
  // The item's receivers may rewrite the row and so load this editor again: nothing of the entry is
  // used after the signal.
  EmitNumber(found->item, number);
}

void ItemDelegate::ApplyOpenedNumber(const QObject* editor) const
{
  const auto found = m_numberEditors.find(editor);
  if (found == m_numberEditors.end() || !found->sent || !found->item || !found->opened.isValid())
    return;
  found->sent = false;
  const QVariant opened = found->opened;
  EmitNumber(found->item, opened);
}

bool ItemDelegate::eventFilter(QObject* object, QEvent* event)
{
  // The editor closes without writing back; what it applied while open is taken back, so that the
  // cell and the object it shows agree.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
    ApplyOpenedNumber(object);
  return QItemDelegate::eventFilter(object, event);
}

void ItemDelegate::commitAndCloseEditor()
{
  if (auto* editor = qobject_cast<QWidget*>(sender()))
  {
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

void ItemDelegate::commitEditor()
{
  if (auto* editor = qobject_cast<QWidget*>(sender()))
    emit commitData(editor);
}

void ItemDelegate::onSelectionChanged(int nSel)
{
  auto* combo = qobject_cast<QComboBox*>(sender());
  if (!combo)
    return;
  const QVariant data = combo->itemData(nSel, Qt::UserRole);
  emit selectionChanged(data);
  if (TreeWidgetItem* owner = m_comboOwners.value(combo))
    emit owner->selectionChanged(data);
}

void ItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
  QItemDelegate::paint(painter, option, index);
  const QVariant typeData = index.data(TreeItemRoleEditorType);
  if (!typeData.isValid())
    return;
  const int type = typeData.toInt();
  TreeWidgetItem* item = ItemOf(index);
  const QWidget* view = option.widget ? option.widget : qobject_cast<const QWidget*>(parent());

  painter->save();
  const QRect& r = option.rect;
  const int L = r.left(), T = r.top(), R = r.right(), B = r.bottom();
  if (m_bShowEditorHint && type != EditorTypeNone && type != EditorTypeSelectableText && item &&
      item->isEnabled(index.column()) && (!view || view->isEnabled()))
  {
    painter->setPen(QColor(Qt::lightGray));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRect(R - 9, T + 3, 8, B - T - 5), 25, 25, Qt::RelativeSize);
    painter->drawLine(R - 7, T + 5, R - 3, T + 5);
    painter->drawLine(R - 7, B - 4, R - 3, B - 4);
    painter->drawLine(R - 5, T + 5, R - 5, B - 5);
  }

  const QRect swatch(QPoint(L + 3, T + 2), QPoint(m_bShowEditorHint ? R - 14 : R - 4, B - 3));
  const bool drawnEnabled = option.state & QStyle::State_Enabled;
  // Outlines cover the swatch's inclusive pixels: a 1-pixel pen draws one pixel beyond a QRect's width.
  auto outline = [&](const QColor& color)
  {
    painter->setPen(color);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(swatch.adjusted(0, 0, -1, -1));
  };
  switch (type)
  {
  case EditorTypeColorComboBox:
  {
    const QColor color(index.data(TreeItemRoleValue).toString());
    if (!color.isValid())
      break;
    if (drawnEnabled)
    {
      if (color.alpha() != 0)
        painter->fillRect(swatch, color);
      outline(Qt::black);
    }
    else
      outline(Qt::lightGray);
    break;
  }
  case EditorTypeSpectrumComboBox:
  {
    const QGradientStops stops = ColorGradientStopsFromMap(index.data(TreeItemRoleEditorData).toMap());
    if (stops.isEmpty())
      break;
    if (drawnEnabled)
    {
      const int middle = (swatch.top() + swatch.bottom() + 1) / 2;
      QLinearGradient gradient(QPointF(swatch.left(), middle), QPointF(swatch.right(), middle));
      gradient.setStops(stops);
      painter->fillRect(swatch, gradient);
      outline(Qt::black);
    }
    else
      outline(Qt::lightGray);
    break;
  }
  case EditorTypeHistogram:
  {
    // The cell paints the "BinData" its editor reads, scaled to the largest count.
    const std::vector<qint64> bins = BinsOf(index.data(TreeItemRoleEditorData).toMap());
    if (bins.empty())
      break;
    qint64 scale[2] = {bins[0], bins[0]};
    for (qint64 count : bins)
    {
      if (count < scale[0])
        scale[0] = count;
      else if (count > scale[1])
        scale[1] = count;
    }
    const QColor bar = (option.state & QStyle::State_Selected) ? QColor(192, 192, 192) : QColor(64, 64, 64);
    HistogramWidget::DrawHistogram(painter, bar, QRect(QPoint(L + 3, T), QPoint(R, B)), bins.data(),
                                   int(bins.size()), scale);
    break;
  }
  default:
    break;
  }
  painter->restore();
}

QSize ItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
  // Every row is as high as a spin box less 4 pixels; the spin box is measured once, not per row.
  if (m_nSpinBoxHeight < 0)
  {
    QSpinBox probe;
    m_nSpinBoxHeight = probe.minimumSizeHint().height();
  }
  const QSize base = QItemDelegate::sizeHint(option, index);
  return QSize(base.width() - 10, m_nSpinBoxHeight - 4);
}
