#pragma once

#include <QBrush>
#include <QColor>
#include <QComboBox>
#include <QItemDelegate>
#include <QList>
#include <QRect>

#include <functional>

class QStyleOptionComboBox;

// Paints the chosen colour over a colour combo box's edit field (`option` from its initStyleOption):
// outlined in black and filled with fill(field) while enabled, outlined in grey and empty while not.
void PaintColorField(QComboBox* combo, const QStyleOptionComboBox& option,
                     const std::function<QBrush(const QRect&)>& fill);

// Paints the entries of a colour list as swatches.
class ColorItemDelegate : public QItemDelegate
{
  Q_OBJECT
public:
  using QItemDelegate::QItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Inline editor of one colour: stock swatches and " More..." for any colour (asked through the prompt).
class ColorComboBox : public QComboBox
{
  Q_OBJECT
public:
  explicit ColorComboBox(QWidget* parent = nullptr, const QList<QColor>& stockColors = QList<QColor>(),
                         const QColor& color = QColor());

  void SetStockColors(const QList<QColor>& colors);
  void SetCurrentColor(const QColor& color);
  QColor GetCurrentColor() const { return m_color; }

  // The twelve hues (every 30 degrees, full saturation and value) offered when none are given.
  static QList<QColor> DefaultStockColors();

signals:
  void colorChanged(const QColor& color);

protected slots:
  void SelectionChanged(int n);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QColor m_color;
};
