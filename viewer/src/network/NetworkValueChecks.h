#pragma once

#include <QColor>
#include <QVariant>
#include <QVariantMap>

#include <cmath>

// Checks of the values a peer sends, made before any of them reaches a setter.
namespace NetworkValues
{
// The key converts to an integer in low .. high.
inline bool Int(const QVariantMap& data, const char* key, int low, int high)
{
  bool ok = false;
  const int v = data.value(key).toInt(&ok);
  return ok && v >= low && v <= high;
}

// The key converts to a finite real.
inline bool Real(const QVariantMap& data, const char* key)
{
  bool ok = false;
  const double v = data.value(key).toDouble(&ok);
  return ok && std::isfinite(v);
}

inline double D(const QVariantMap& data, const char* key)
{
  return data.value(key).toDouble();
}

inline int I(const QVariantMap& data, const char* key)
{
  return data.value(key).toInt();
}

// A finite real above zero.
inline bool Positive(const QVariantMap& data, const char* key)
{
  return Real(data, key) && D(data, key) > 0;
}

// A colour, and a valid one: an invalid colour changes nothing.
inline bool ValidColor(const QVariant& v)
{
  return v.userType() == QMetaType::QColor && v.value<QColor>().isValid();
}
} // namespace NetworkValues
