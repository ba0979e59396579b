#pragma once

#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGradientStops>
#include <QItemDelegate>
#include <QVariantMap>

class QPushButton;

// Paints the entries of a gradient list as bars.
class ColorGradientItemDelegate : public QItemDelegate
{
  Q_OBJECT
public:
  using QItemDelegate::QItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Preview of a two-colour gradient.
class ColorGradientWidget : public QFrame
{
  Q_OBJECT
public:
  ColorGradientWidget(QWidget* parent, const QColor& first, const QColor& second);

  QColor FirstColor() const { return m_color1; }
  QColor SecondColor() const { return m_color2; }
  void SetFirstColor(const QColor& color) { m_color1 = color; }
  void SetSecondColor(const QColor& color) { m_color2 = color; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QColor m_color1;
  QColor m_color2;
};

// Builds a gradient from two colours; its creator reads the preview's colours once it is accepted.
class ColorGradientSelectDialog : public QDialog
{
  Q_OBJECT
public:
  ColorGradientSelectDialog(QWidget* parent, const QColor& first, const QColor& second);

  ColorGradientWidget* Preview() const { return m_preview; }
  QPushButton* FirstColorButton() const { return m_btnColor1; }
  QPushButton* SecondColorButton() const { return m_btnColor2; }

protected slots:
  void OnColor1();
  void OnColor2();

private:
  ColorGradientWidget* m_preview = nullptr;
  QPushButton* m_btnColor1 = nullptr;
  QPushButton* m_btnColor2 = nullptr;
};

// Inline editor of a colour gradient: eight stock gradients and " Customize..." (two colours chosen in a
// small form run through the prompt). Every choice is reported as stops, then as a colour-gradient map.
class ColorGradientComboBox : public QComboBox
{
  Q_OBJECT
public:
  explicit ColorGradientComboBox(QWidget* parent = nullptr, const QGradientStops& stops = QGradientStops());

  void SetCurrentColorGradient(const QGradientStops& stops);
  void SetCurrentColorGradient(const QVariantMap& map);
  QGradientStops GetCurrentColorGradient() const { return m_stops; }
  QVariantMap GetCurrentColorGradientMap() const;

  // The stops of the stock gradients, in list order.
  static QList<QGradientStops> StockGradients();

signals:
  void ColorGradientChanged(const QGradientStops& grad);
  void ColorGradientChanged(const QVariantMap& grad_map);

protected slots:
  void SelectionChanged(int n);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QGradientStops m_stops;
};
