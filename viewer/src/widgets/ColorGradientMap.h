#pragma once

#include <QGradientStops>
#include <QVariantMap>

// A colour gradient travels between panels, editors, the 3-D view and the ODF object as a map from the
// stop position written as text ('g', 6 significant digits) to its QColor. Map keys sort as text, not
// as numbers, so readers take each position from its key's numeric value.

// One entry per stop; two stops that write the same key leave the later stop's colour.
QVariantMap ColorGradientMapFromStops(const QGradientStops& stops);

// The stops in ascending position; a key that is not a number reads as 0, a value that is no colour as
// an invalid colour, and of two keys with the same number the one that sorts later as text wins.
QGradientStops ColorGradientStopsFromMap(const QVariantMap& map);
