#include "ColorGradientMap.h"

#include <QColor>

#include <map>

QVariantMap ColorGradientMapFromStops(const QGradientStops& stops)
{
  QVariantMap map;
  for (const QGradientStop& stop : stops)
    map[QString::number(stop.first, 'g', 6)] = QVariant::fromValue(stop.second);
  return map;
}

QGradientStops ColorGradientStopsFromMap(const QVariantMap& map)
{
  std::map<double, QColor> byPosition;
  for (auto it = map.cbegin(); it != map.cend(); ++it)
  {
    bool ok = false;
    double position = it.key().toDouble(&ok);
    if (!ok)
      position = 0;
    // A QString value names its colour; anything else that holds no colour gives an invalid one.
    byPosition[position] = it.value().value<QColor>();
  }
  QGradientStops stops;
  stops.reserve(int(byPosition.size()));
  for (const auto& entry : byPosition)
    stops.append(QGradientStop(entry.first, entry.second));
  return stops;
}
