#pragma once

// Shared by the panel tests: rows by their labels, and an ODF volume on the small track grid.

#include "OdfFixtures.h"
#include "OdfFunc.h"
#include "TreeWidgetItem.h"

#include <QStringList>
#include <QTreeWidget>

#include <cmath>
#include <string>

// A row by its labels from the top, e.g. "Color Code/Threshold/Low"; null when there is none.
inline TreeWidgetItem* RowAt(QTreeWidget* tree, const QString& path)
{
  QTreeWidgetItem* found = nullptr;
  for (const QString& label : path.split('/'))
  {
    QTreeWidgetItem* next = nullptr;
    const int n = found ? found->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < n && !next; ++i)
    {
      QTreeWidgetItem* c = found ? found->child(i) : tree->topLevelItem(i);
      if (c->text(0) == label)
        next = c;
    }
    if (!next)
      return nullptr;
    found = next;
  }
  return TreeWidgetItem::FromItem(found);
}

// An ODF volume of 1 mm voxels whose lobes point along x, scaled by `gain` (so two volumes differ).
inline bool WriteOdfAlongX(const std::string& path, int nx, int ny, int nz, float gain = 1.0f)
{
  OdfVolumeSpec spec;
  spec.dim[0] = nx;
  spec.dim[1] = ny;
  spec.dim[2] = nz;
  for (float& v : spec.voxelSize)
    v = 1;
  return WriteOdfVolume(path, spec,
                        OdfSamples(spec,
                                   [gain](int x, int, int, int j)
                                   {
                                     double v[3];
                                     OdfFunc::GetVector(j, v);
                                     return gain * float(0.05 + 0.01 * x + std::pow(std::fabs(v[0]), 2));
                                   }));
}
