/*
 * Offers colour gradients as painted bars and lets the user build a two-colour one. The combo box
 * holds the current stops in m_stops and paints them over its edit field; list entries carry
 * theirs as a brush in the user role. Its last entry runs a small dialog whose preview widget
 * stores the two colours being edited, and the combo box copies them back only after acceptance.
 * Setting a gradient from code repaints but emits nothing, while a user's choice emits signals.
 */
#include "ColorGradientComboBox.h"

#include "ColorComboBox.h"
#include "ColorGradientMap.h"
#include "Prompt.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

#include <memory>

namespace
{
// A linear gradient across a rectangle, from the middle of its left edge to the middle of its right edge.
QLinearGradient HorizontalGradient(const QRect& rect, const QGradientStops& stops)
{
  // QRect::bottom() is the last row inside the rectangle, hence the 1: rows 0 to 19 give 10. Both
  // ends share this height, so colour changes from left to right only.
  const int middle = (rect.top() + rect.bottom() + 1) / 2;
  QLinearGradient gradient(QPointF(rect.left(), middle), QPointF(rect.right(), middle));
  gradient.setStops(stops);
  return gradient;
}
} // namespace

void ColorGradientItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
  QItemDelegate::paint(painter, option, index);
  const QBrush brush = index.data(Qt::UserRole).value<QBrush>();
  // The " Customize..." entry has no brush, so its gradient is null and its text stays visible.
  if (!brush.gradient() || brush.gradient()->stops().isEmpty())
    return;
  const QRect rect = option.rect.adjusted(2, 2, -3, -2);
  painter->save();
  // Only the stops are taken from the stored brush; its end points were never fitted to a
  // rectangle, so the gradient is rebuilt for this one.
  painter->setBrush(HorizontalGradient(rect, brush.gradient()->stops()));
  painter->drawRect(rect);
  painter->restore();
}

ColorGradientWidget::ColorGradientWidget(QWidget* parent, const QColor& first, const QColor& second)
    : QFrame(parent), m_color1(first), m_color2(second)
{
  setMinimumWidth(200);
  setFrameStyle(QFrame::Box | QFrame::Plain);
  update();
}

void ColorGradientWidget::paintEvent(QPaintEvent* event)
{
  if (isEnabled())
  {
    QPainter painter(this);
    painter.fillRect(rect(), HorizontalGradient(rect(), {{0.0, m_color1}, {1.0, m_color2}}));
  }
  // The frame is drawn after the fill so that the fill does not cover it. When disabled, the
  // widget shows the frame without colours.
  QFrame::paintEvent(event);
}

ColorGradientSelectDialog::ColorGradientSelectDialog(QWidget* parent, const QColor& first,
                                                     const QColor& second)
    : QDialog(parent)
{
  setWindowTitle(tr("Select Colors"));
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(10);

  auto* colors = new QHBoxLayout;
  m_btnColor1 = new QPushButton(tr("First Color"), this);
  m_btnColor2 = new QPushButton(tr("Second Color"), this);
  // Push buttons in a dialog are auto-default, so without this the Enter key could open a colour
  // chooser instead of accepting the dialog.
  m_btnColor1->setAutoDefault(false);
  m_btnColor2->setAutoDefault(false);
  m_preview = new ColorGradientWidget(this, first, second);
  colors->addWidget(m_btnColor1);
  // The stretch of 1 gives the preview the spare width when the dialog grows.
  colors->addWidget(m_preview, 1);
  colors->addWidget(m_btnColor2);
  layout->addLayout(colors);

  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(tr("OK"), this);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addSpacing(10);
  buttons->addWidget(cancel);
  buttons->addStretch();
  layout->addLayout(buttons);

  connect(m_btnColor1, &QPushButton::clicked, this, &ColorGradientSelectDialog::OnColor1);
  connect(m_btnColor2, &QPushButton::clicked, this, &ColorGradientSelectDialog::OnColor2);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ColorGradientSelectDialog::OnColor1()
{
  const QColor c = Prompt::Get()->Color(this, m_preview->FirstColor(), QString());
  if (!c.isValid())
    return;
  // The setter only stores the colour, so the repaint has to be asked for. A cancelled choice
  // returns earlier and leaves the preview unchanged.
  m_preview->SetFirstColor(c);
  m_preview->update();
}

void ColorGradientSelectDialog::OnColor2()
{
  const QColor c = Prompt::Get()->Color(this, m_preview->SecondColor(), QString());
  if (!c.isValid())
    return;
  m_preview->SetSecondColor(c);
  m_preview->update();
}

QList<QGradientStops> ColorGradientComboBox::StockGradients()
{
  const QColor black(0, 0, 0), white(255, 255, 255), red(255, 0, 0), yellow(255, 255, 0), green(0, 255, 0),
      cyan(0, 255, 255), blue(0, 0, 255), magenta(255, 0, 255);
  // Positions ascend from 0 to 1, and each ramp is followed by its reverse. The first entry is
  // also the constructor's fallback when it is given no stops.
  return {
      {{0, black}, {1, white}},
      {{0, white}, {1, black}},
      {{0, red}, {1, yellow}},
      {{0, yellow}, {1, red}},
      {{0, blue}, {0.25, cyan}, {0.5, green}, {0.75, yellow}, {1, red}},
      {{0, red}, {0.25, yellow}, {0.5, green}, {0.75, cyan}, {1, blue}},
      {{0, blue}, {0.5, magenta}, {1, red}},
      {{0, red}, {0.5, magenta}, {1, blue}},
  };
}

ColorGradientComboBox::ColorGradientComboBox(QWidget* parent, const QGradientStops& stops) : QComboBox(parent)
{
  // Queued connections and signal spies need the typedef's name
  qRegisterMetaType<QGradientStops>("QGradientStops");
  const QList<QGradientStops> stock = StockGradients();
  for (const QGradientStops& s : stock)
  {
    QLinearGradient gradient;
    gradient.setStops(s);
    // The brush is what both the delegate and SelectionChanged read back, so all three must agree
    // on the type and the role.
    addItem(QString(), QVariant::fromValue(QBrush(gradient)));
  }
  // Added after the stock gradients because SelectionChanged treats the last index as the request
  // for the dialog.
  addItem(tr(" Customize..."));
  setMaxVisibleItems(12);
  m_stops = stops.isEmpty() ? stock.first() : stops;
  setItemDelegate(new ColorGradientItemDelegate(this));
  connect(this, qOverload<int>(&QComboBox::activated), this, &ColorGradientComboBox::SelectionChanged);
}

void ColorGradientComboBox::SetCurrentColorGradient(const QGradientStops& stops)
{
  m_stops = stops;
  repaint();
}

void ColorGradientComboBox::SetCurrentColorGradient(const QVariantMap& map)
{
  SetCurrentColorGradient(ColorGradientStopsFromMap(map));
}

QVariantMap ColorGradientComboBox::GetCurrentColorGradientMap() const
{
  return ColorGradientMapFromStops(m_stops);
}

void ColorGradientComboBox::SelectionChanged(int n)
{
  if (n < count() - 1)
  {
    // The local copy keeps the brush alive while its gradient pointer is used.
    const QBrush brush = itemData(n, Qt::UserRole).value<QBrush>();
    m_stops = brush.gradient() ? brush.gradient()->stops() : QGradientStops();
    update();
    emit ColorGradientChanged(m_stops);
  }
  else
  {
    // A gradient without stops offers black and white.
    const QColor first = m_stops.isEmpty() ? QColor(0, 0, 0) : m_stops.first().second;
    // Only the end colours reach the dialog: blue, cyan, green, yellow, red opens as blue and red,
    // and accepting replaces all five stops with those two.
    const QColor second = m_stops.isEmpty() ? QColor(255, 255, 255) : m_stops.last().second;
    std::unique_ptr<ColorGradientSelectDialog> dialog(new ColorGradientSelectDialog(this, first, second));
    // A batch run's prompt returns Rejected here, so m_stops stays as it was.
    if (Prompt::Get()->Exec(dialog.get()) == QDialog::Accepted)
    {
      m_stops = {{0.0, dialog->Preview()->FirstColor()}, {1.0, dialog->Preview()->SecondColor()}};
      update();
      emit ColorGradientChanged(m_stops);
    }
  }
  // The argument's type selects the map signal. This line is reached by both branches, and after a
  // cancelled dialog it carries the unchanged gradient.
  emit ColorGradientChanged(GetCurrentColorGradientMap());
}

void ColorGradientComboBox::paintEvent(QPaintEvent* event)
{
  QComboBox::paintEvent(event);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  PaintColorField(this, opt,
                  [this](const QRect& field) { return QBrush(HorizontalGradient(field, m_stops)); });
}
