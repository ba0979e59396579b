// The packed form of a whole track group.

#include "NetworkDataPacker.h"

#include "ROI.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackView.h"

#include <QColor>

#include <memory>

// ROI filters travel as the ID of their ROI and not as its shape, so the peer must already hold
// ROIs under the same IDs when it unpacks the group. Slice filters are sent whole.
QVariantMap NetworkDataPacker::PackTrackGroup(TrackGroup* tg)
{
  QVariantMap map;
  map["Type"] = QStringLiteral("TrackGroup");
  map["Name"] = tg->GetName();
  map["ID"] = tg->GetID();
  map["ShadingMode"] = tg->GetShadingMode();
  map["Radius"] = tg->GetRadius();
  map["NumberOfSides"] = tg->GetNumberOfSides();
  map["ColorCode"] = tg->GetColorCode();
  int rgb[3];
  tg->GetSolidColor(rgb);
  map["SolidColor"] = QColor(rgb[0], rgb[1], rgb[2]);
  map["ScalarIndex"] = tg->GetScalarIndex();
  map["Brightness"] = tg->GetBrightness();
  map["Visibility"] = tg->IsVisible() ? 1 : 0;
  double v[3];
  tg->GetHelixCenter(v);
  // The list copies the three numbers, so v can be reused for the vector below.
  map["HelixCenter"] = QVariantList{v[0], v[1], v[2]};
  tg->GetHelixVector(v);
  map["HelixVector"] = QVariantList{v[0], v[1], v[2]};
  map["HelixAxisVisibility"] = tg->GetHelixAxisVisibility();

  // Filters without an ROI are left out, as they have no ID to send.
  QVariantList roiFilters;
  for (TrackFilterByROI* f : tg->GetROIFilters())
    if (f->GetROI())
      roiFilters << QVariantMap{
          {"ID", f->GetROI()->GetID()}, {"Enabled", f->IsEnabled()}, {"TestMode", f->m_nTestMode}};
  map["ROIFilter"] = roiFilters;

  QVariantList sliceFilters;
  for (TrackFilterBySlice* f : tg->GetSliceFilters())
    sliceFilters << QVariantMap{{"ID", f->GetID()},           {"Plane", f->m_nPlane},
                                {"Slice", f->m_nSlice},       {"Thickness", f->m_nThickness},
                                {"TestMode", f->m_nTestMode}, {"Enabled", f->IsEnabled()},
                                {"FrameShown", f->m_bVisible}};
  map["SliceFilter"] = sliceFilters;
  return map;
}

bool NetworkDataPacker::UnpackTrackGroup(const QVariantMap& data, TrackGroup* tg, TrackView* view)
{
  if (data.value("Type").toString() != QLatin1String("TrackGroup") || !tg || !view)
    return false;
  tg->SetName(ReadName(data.value("Name")));
  tg->SetID(data.value("ID").toInt());
  tg->SetShadingMode(data.value("ShadingMode").toInt());
  tg->SetRadius(data.value("Radius").toDouble());
  tg->SetNumberOfSides(data.value("NumberOfSides").toInt());
  // A missing colour gives a default QColor, whose components are 0, so the group turns black.
  const QColor color = data.value("SolidColor").value<QColor>();
  const int rgb[3] = {color.red(), color.green(), color.blue()};
  tg->SetSolidColor(rgb);
  tg->SetScalarIndex(data.value("ScalarIndex").toInt());
  tg->SetBrightness(data.value("Brightness").toDouble());
  tg->Show(data.value("Visibility").toInt() > 0);
  double v[3];
  // Unless three finite numbers arrive, the group keeps its own centre.
  if (ReadNumbers(data.value("HelixCenter"), v, 3))
    tg->SetHelixCenter(v);
  // A zero vector has no direction to serve as an axis, so it is ignored and the present one
  // stays.
  if (ReadNumbers(data.value("HelixVector"), v, 3) && (v[0] != 0 || v[1] != 0 || v[2] != 0))
    tg->SetHelixVector(v);
  tg->SetHelixAxisVisibility(data.value("HelixAxisVisibility").toBool() ? 1 : 0);

  for (const QVariant& entry : data.value("ROIFilter").toList())
  {
    const QVariantMap f = entry.toMap();
    ROI* roi = view->GetROI(f.value("ID").toInt());
    // HasROI also covers repeats within the message: of two entries with ID 7, the first is added
    // and the second skipped.
    if (!roi || tg->HasROI(roi))
      continue;
    auto filter = std::make_unique<TrackFilterByROI>(roi);
    filter->SetEnabled(f.value("Enabled").toBool());
    filter->SetTestMode(f.value("TestMode").toInt());
    // The filter is set up completely before ownership moves to the group; afterwards the local
    // pointer is empty and must not be used.
    tg->AddFilter(std::move(filter));
  }
  for (const QVariant& entry : data.value("SliceFilter").toList())
  {
    const QVariantMap f = entry.toMap();
    // The first slice filter with a given ID wins, whether it was in the group before or came
    // earlier in this list.
    if (tg->GetSliceFilter(f.value("ID").toInt()))
      continue;
    // The thickness of 1 is a placeholder that the next line replaces with the sent value.
    auto filter = std::make_unique<TrackFilterBySlice>(f.value("Plane").toInt(), f.value("Slice").toInt(), 1);
    filter->SetThickness(f.value("Thickness").toInt());
    filter->SetEnabled(f.value("Enabled").toBool());
    filter->SetTestMode(f.value("TestMode").toInt());
    filter->m_bVisible = f.value("FrameShown").toBool();
    // Keeps the sender's ID, so both sides name the filter alike and the lookup above can
    // recognise a repeat.
    filter->SetID(f.value("ID").toInt());
    tg->AddFilter(std::move(filter));
  }
  // Last, so that the disk colourings find the group's disk filter.
  tg->SetColorCode(data.value("ColorCode").toInt(), nullptr);
  // Skipped filters do not make the result false, so the group may end up with fewer filters than
  // were sent.
  return true;
}
