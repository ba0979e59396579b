// New track groups from brief text: one group per line, each line a list of items "key(value);".

#include "TrackView.h"

#include "ROI.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <memory>

namespace
{

// Key (lower-cased) to value of one line; a later item of the same key wins. Items without a value
// are ignored.
QHash<QString, QString> ParseBriefLine(const QString& line)
{
  static const QRegularExpression brackets(QStringLiteral("[()]"));
  QHash<QString, QString> items;
  for (const QString& item : line.split(QLatin1Char(';'), Qt::SkipEmptyParts))
  {
    const QStringList parts = item.split(brackets, Qt::SkipEmptyParts);
    if (parts.size() >= 2)
      items.insert(parts[0].toLower(), parts[1]);
  }
  return items;
}

// A group over all tracks with the three slice filters of a new group, all disabled.
TrackGroup* NewWholeGroup(TrackView* view, TrackDoc* doc, bool enableSkip)
{
  TrackGroup* tg = view->InitializeNewTrackGroup(doc, enableSkip);
  for (int plane = 0; plane < 3; ++plane)
  {
    auto filter = std::make_unique<TrackFilterBySlice>(plane, doc->m_nDim[plane] / 2, 1);
    filter->SetEnabled(false);
    tg->AddFilter(std::move(filter));
  }
  return tg;
}

} // namespace

bool TrackView::TrackNewFromBrief(const QString& brief)
{
  TrackDoc* doc = GetDocument();
  if (!doc)
    return false;

  const QStringList lines = brief.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (lines.size() >= 2)
  {
    for (const QString& line : lines)
      if (!TrackNewFromBrief(line))
        return false;
    return true;
  }

  const QHash<QString, QString> items = ParseBriefLine(brief);
  TrackGroup* tg = nullptr;

  if (items.contains(QStringLiteral("sphere")))
  {
    ROI* roi = ROINewBall();
    const QStringList values =
        items.value(QStringLiteral("sphere")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    int centre[3] = {1, 1, 1};
    if (values.size() >= 3)
      for (int k = 0; k < 3; ++k)
        centre[k] = values[k].toInt();
    const double radius = values.size() >= 4 ? values[3].toDouble() : 1.0;
    roi->SetCenter(centre, false);
    SetROIRadius(radius);
    roi->RebuildActor(nullptr, true);
    // Announced as a move, so that a linked peer's sphere, made where a new one starts, follows.
    emit ROIMoved(roi);
    TrackNewFromROI();
    tg = m_pCurrentTrackGroup;
  }

  if (items.contains(QStringLiteral("from")))
  {
    const QString name = items.value(QStringLiteral("from"));
    TrackGroup* source = nullptr;
    for (TrackGroup* g : m_listTrackGroups)
      if (g->GetName() == name)
      {
        source = g;
        break;
      }
    if (source)
    {
      // Listed first: the view's filter slots act on its own groups only.
      tg = NewWholeGroup(this, doc, true);
      AddTrackGroup(tg);
      ToggleTrackGroupFilter(tg, source);
      tg->SetColorCode(TrackColorCodeOdf);
      emit TrackGroupColorCodeChanged(tg, TrackColorCodeOdf);
    }
  }

  if (!tg)
  {
    tg = NewWholeGroup(this, doc, true);
    AddTrackGroup(tg);
  }

  if (items.contains(QStringLiteral("type")) && tg->GetPropertyFilter(0))
  {
    const QString type = items.value(QStringLiteral("type")).toLower();
    if (type == QLatin1String("regular"))
      tg->SetPropertyThreshold(0, 0, 0.5);
    else if (type == QLatin1String("grid"))
      tg->SetPropertyThreshold(0, 0.5, 1.0);
    else if (type == QLatin1String("residual"))
      tg->SetPropertyThreshold(0, 1.5, 2.0);
  }

  if (items.contains(QStringLiteral("length")))
  {
    const QStringList values = items.value(QStringLiteral("length")).split(QLatin1Char(','));
    const double low = values.size() >= 1 ? values[0].toDouble() : 0.0;
    const double high = values.size() >= 2 ? values[1].toDouble() : 10000000.0;
    const bool inVoxels = values.size() >= 3 && values[2].toLower() == QLatin1String("voxel");
    tg->SetLengthThreshold(low, high, !inVoxels);
  }

  tg->EnableSkip(true);
  tg->SetSkip(items.contains(QStringLiteral("skip")) ? items.value(QStringLiteral("skip")).toDouble()
                                                     : tg->GetSkip());

  const QString render = items.value(QStringLiteral("render"));
  if (render == QLatin1String("tube"))
    tg->SetShadingMode(ShadingModeTube);
  else if (render == QLatin1String("shaded line"))
    tg->SetShadingMode(ShadingModeShadedLine);
  else if (render == QLatin1String("end point"))
    tg->SetShadingMode(ShadingModeEndPointsOnly);

  if (items.contains(QStringLiteral("saturation")))
    tg->SetBrightness(items.value(QStringLiteral("saturation")).toDouble());
  if (items.contains(QStringLiteral("name")))
    tg->SetName(items.value(QStringLiteral("name")));

  ShowTrackGroup();
  MayUpdate(false);

  // The group was announced when it was added, before the items above were applied.
  AnnounceTrackGroupSettings(tg);
  tg->EmitFilterAdded();
  return true;
}
