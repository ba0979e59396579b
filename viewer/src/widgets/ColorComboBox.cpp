/*
 * Lets the user pick a colour from a list of swatches or through the prompt. The chosen colour
 * lives in m_color, apart from the list's current index, and is painted over the edit field after
 * the normal combo box drawing. Picking an entry emits colorChanged; SetCurrentColor only stores
 * and repaints.
 */
#include "ColorComboBox.h"

#include "Prompt.h"

#include <QPainter>
#include <QStyleOptionComboBox>

void ColorItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
  QItemDelegate::paint(painter, option, index);
  const QColor color = index.data(Qt::UserRole).value<QColor>();
  // An entry without a colour, such as " More...", keeps the text the base class drew.
  if (!color.isValid())
    return;
  const QRect rect = option.rect.adjusted(2, 2, -3, -2);
  painter->save();
  painter->setBrush(color);
  painter->drawRect(rect);
  painter->restore();
}

QList<QColor> ColorComboBox::DefaultStockColors()
{
  QList<QColor> colors;
  for (int i = 0; i < 12; ++i)
  {
    QColor c;
    // Hue runs from 0 to 1 here: i = 4 gives 4/12, which is 120 degrees, pure green.
    c.setHsvF(i / 12.0, 1.0, 1.0, 1.0);
    colors << c;
  }
  return colors;
}

ColorComboBox::ColorComboBox(QWidget* parent, const QList<QColor>& stockColors, const QColor& color)
    : QComboBox(parent)
{
  SetStockColors(stockColors.isEmpty() ? DefaultStockColors() : stockColors);
  // This entry must stay last, because SelectionChanged recognises it by its position.
  addItem(tr(" More..."));
  setMaxVisibleItems(20);
  m_color = color.isValid() ? color : QColor(255, 0, 0);
  setItemDelegate(new ColorItemDelegate(this));
  connect(this, qOverload<int>(&QComboBox::activated), this, &ColorComboBox::SelectionChanged);
}

void ColorComboBox::SetStockColors(const QList<QColor>& colors)
{
  blockSignals(true);
  clear();
  for (const QColor& c : colors)
    addItem(QString(), QVariant::fromValue(c));
  blockSignals(false);
}

void ColorComboBox::SetCurrentColor(const QColor& color)
{
  if (color == m_color)
    return;
  m_color = color;
  repaint();
}

void ColorComboBox::SelectionChanged(int n)
{
  // With twelve stock colours count() is 13, so 0 to 11 are swatches and 12 asks the prompt.
  if (n < count() - 1)
  {
    m_color = itemData(n, Qt::UserRole).value<QColor>();
    update();
    emit colorChanged(m_color);
    return;
  }
  const QColor chosen = Prompt::Get()->Color(this, m_color, QString());
  if (!chosen.isValid())
    return;
  m_color = chosen;
  update();
  emit colorChanged(m_color);
}

void PaintColorField(QComboBox* combo, const QStyleOptionComboBox& option,
                     const std::function<QBrush(const QRect&)>& fill)
{
  QRect rect =
      combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
  // A field 80 wide and 20 high becomes 77 by 19; fill gets this reduced rectangle, so a gradient
  // spans the box actually painted.
  rect.adjust(1, 0, -2, -1);
  QPainter painter(combo);
  if (combo->isEnabled())
  {
    painter.setPen(Qt::black);
    painter.setBrush(fill(rect));
  }
  else
  {
    painter.setPen(QColor(Qt::gray));
    painter.setBrush(Qt::NoBrush);
  }
  painter.drawRect(rect);
}

void ColorComboBox::paintEvent(QPaintEvent* event)
{
  QComboBox::paintEvent(event);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  PaintColorField(this, opt, [this](const QRect&) { return QBrush(m_color); });
}
