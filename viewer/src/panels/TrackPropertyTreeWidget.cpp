/*
 * Builds the property tree of the view's current track group and keeps it in step with the view.
 * MakeConnections ties view signals to Update slots, and BuildRows creates the rows and sends
 * their edits to view setters, directly or through slots of this class. Showing a group goes
 * through UpdateTrackGroup, which rewrites the fixed rows and rebuilds the filter and file rows
 * from the group's filter list. Rows and actions refer to ROIs, groups and filters by plain
 * address, so the Listed and Held look-ups turn an address back into an object by searching the
 * live lists. The expansion state is read from a map at building and put back into it by the
 * destructor.
 */
#include "TrackPropertyTreeWidget.h"

#include "ImageData.h"
#include "MainWindow.h"
#include "ROI.h"
#include "TrackDoc.h"
#include "TrackFilter.h"
#include "TrackGroup.h"
#include "TrackWindow.h"
#include "TreeWidgetItem.h"

#include <QAction>
#include <QPointer>
#include <QHash>
#include <QStringList>

#include <algorithm>

#include <vtkFollower.h>

namespace
{
// Turns key and value pairs into the option map an editor takes. When a key is given twice, the
// later value replaces the earlier one.
QVariantMap Options(std::initializer_list<std::pair<const char*, QVariant>> entries)
{
  QVariantMap map;
  for (const auto& e : entries)
    map.insert(QString::fromLatin1(e.first), e.second);
  return map;
}

// The two-element form in which the "Range" option is passed: low first, then high.
QVariantList Range(double low, double high)
{
  return QVariantList() << low << high;
}
} // namespace

TrackPropertyTreeWidget::TrackPropertyTreeWidget(QWidget* parent) : TreeWidget(parent, "TrackPropertyWidget")
{
  setHeaderLabels(QStringList() << tr("Property") << tr("Value"));
  Initialize();
}

// The rows belong to the tree and still exist here, before the base destructors run. A key must be
// the same text that BuildRows reads through expandBy, and it does not always match the row's
// label: the weight row is kept as "Curvature" and the render row as "Shading".
TrackPropertyTreeWidget::~TrackPropertyTreeWidget()
{
  // The base destructor writes the map: every keyed row's state at closing.
  m_mapExpand["Shading"] = m_itemRender->isExpanded();
  m_mapExpand["ColorCode"] = m_itemColorCode->isExpanded();
  m_mapExpand["ScalarThreshold"] = m_itemScalarThreshold->isExpanded();
  m_mapExpand["Stats"] = m_itemStats->isExpanded();
  m_mapExpand["Length"] = m_itemLength->isExpanded();
  m_mapExpand["Curvature"] = m_itemWeight->isExpanded();
  m_mapExpand["SliceFilter"] = m_itemSliceFilters->isExpanded();
  m_mapExpand["ROIFilter"] = m_itemROIFilters->isExpanded();
  m_mapExpand["TrackGroupFilter"] = m_itemTrackGroupFilters->isExpanded();
  m_mapExpand["MeanValue"] = m_itemMeanValue->isExpanded();
  m_mapExpand["CutFilter"] = m_itemCutters->isExpanded();
  m_mapExpand["FileIds"] = m_itemFileIds->isExpanded();
  // Property rows are keyed by position, not by name: the first is "Property0", the second
  // "Property1".
  for (int i = 0; i < m_listPropertyItems.size(); ++i)
    m_mapExpand[QString("Property%1").arg(i)] = m_listPropertyItems[i]->isExpanded();
}

// Both steps run inside the constructor, with no return to the event loop between them, so the
// slots find their rows in place when the first signals come.
void TrackPropertyTreeWidget::Initialize()
{
  m_pCurrentTrackGroup = nullptr;
  MakeConnections();
  BuildRows();
}

// Direct connections of one signal run in the order in which they are made here: ROIFilterAdded
// reaches UpdateColorCode before UpdateROIFilter. The queued ones run later from the event loop,
// after the view has finished its change. Without a view, just the window's signals and the tree's
// own clicks are connected.
void TrackPropertyTreeWidget::MakeConnections()
{
  using T = TrackPropertyTreeWidget;
  const auto queued = Qt::QueuedConnection;
  TrackWindow* view = GetTrackWindow();
  MainWindow* window = GetMainWindowOfPanel();
  if (view)
    connect(view, qOverload<TrackGroup*>(&TrackView::CurrentTrackGroupChanged), this,
            qOverload<TrackGroup*>(&T::UpdateTrackGroup));
  if (window)
  {
    connect(window, &MainWindow::FileAdded, this, &T::UpdateAll);
    connect(window, &MainWindow::FileOpened, this, &T::InitializePropertyItems);
  }
  if (view)
  {
    connect(view, qOverload<ImageData*>(&TrackView::CurrentImageDataChanged), this,
            qOverload<>(&T::UpdateColorCode), queued);
    connect(view, &TrackView::TrackGroupStatsChanged, this, &T::UpdateStats, queued);
    connect(view, &TrackView::ImageDeleted, this, qOverload<>(&T::ResetMeanValue));
    connect(view, &TrackView::ImageAdded, this, qOverload<>(&T::ResetMeanValue));
    // The handle is kept so that OnName can drop this one connection. UpdateTrackGroupFilterName
    // listens to the same signal through a connection of its own, which stays.
    m_connNameChanged = connect(view, &TrackView::TrackGroupNameChanged, this, &T::UpdateName, queued);
    connect(view, &TrackView::TrackGroupVisibilityChanged, this, &T::UpdateVisibility);
    connect(view, &TrackView::TrackGroupLengthThresholdChanged, this, &T::UpdateLengthThreshold);
    connect(view, &TrackView::TrackGroupPropertyThresholdChanged, this, &T::UpdatePropertyThreshold);
    connect(view, &TrackView::TrackGroupShadingModeChanged, this, &T::UpdateShadingMode);
    connect(view, &TrackView::TrackGroupRadiusChanged, this, &T::UpdateRadius);
    connect(view, &TrackView::TrackGroupColorCodeChanged, this, qOverload<>(&T::UpdateColorCode), queued);
    connect(view, &TrackView::ROIFilterAdded, this, qOverload<>(&T::UpdateColorCode));
    connect(view, &TrackView::ROITypeChanged, this, qOverload<>(&T::UpdateColorCode));
    connect(view, &TrackView::TrackGroupSolidColorChanged, this, &T::UpdateSolidColor);
    connect(view, &TrackView::TrackGroupNumberOfSidesChanged, this, &T::UpdateNumberOfSides);
    connect(view, &TrackView::TrackGroupBrightnessChanged, this, &T::UpdateBrightness);
    connect(view, &TrackView::TrackGroupOpacityChanged, this, &T::UpdateOpacity);
    connect(view, &TrackView::TrackGroupScalarIndexChanged, this, &T::UpdateScalarIndex);
    connect(view, &TrackView::TrackGroupScalarSpectrumChanged, this, &T::UpdateScalarSpectrum);
    connect(view, &TrackView::LutDirectionSchemeChanged, this, &T::UpdateDirectionScheme);
    connect(view, &TrackView::LutScalarThresholdChanged, this, &T::UpdateScalarThreshold);
    connect(view, &TrackView::TrackGroupHelixCenterChanged, this, &T::UpdateHelixCenter);
    connect(view, &TrackView::TrackGroupHelixVectorChanged, this, &T::UpdateHelixVector);
    connect(view, &TrackView::TrackGroupHelixAxisShown, this, &T::UpdateHelixAxisVisibility);
    connect(view, &TrackView::TrackGroupColorDiskWeightingFactorChanged, this,
            &T::UpdateColorDiskWeightingFactor);
    connect(view, &TrackView::TrackGroupColorDistanceFactorChanged, this, &T::UpdateColorDistanceFactor);
    connect(view, &TrackView::SliceFilterSliceChanged, this, &T::UpdateSliceFilterSlice);
    connect(view, &TrackView::SliceFilterThicknessChanged, this, &T::UpdateSliceFilterThickness);
    connect(view, &TrackView::SliceFilterAdded, this, &T::UpdateSliceFilter);
    connect(view, &TrackView::SliceFilterRemoved, this, &T::UpdateSliceFilter);
    connect(view, &TrackView::SliceFilterEnabled, this, &T::UpdateSliceFilterEnabled);
    connect(view, &TrackView::SliceFilterTestModeChanged, this, &T::UpdateSliceFilterTestMode);
    connect(view, &TrackView::SliceFilterOperatorChanged, this, &T::UpdateSliceFilterOperator);
    connect(view, &TrackView::SliceFilterFrameShown, this, &T::UpdateSliceFilterVisibility);
    connect(view, &TrackView::SkipChanged, this, &T::UpdateSkip);
    connect(view, &TrackView::SkipEnabled, this, &T::UpdateSkipFilterEnabled);
    connect(view, &TrackView::ROIFilterAdded, this, &T::UpdateROIFilter);
    connect(view, &TrackView::ROIFilterRemoved, this, &T::UpdateROIFilter);
    connect(view, &TrackView::ROIAdded, this, &T::OnROIAdded);
    connect(view, &TrackView::ROIFilterTestModeChanged, this, &T::UpdateROIFilterTestMode);
    connect(view, &TrackView::ROIFilterOperatorChanged, this, &T::UpdateROIFilterOperator);
    connect(view, &TrackView::ROIFilterEnabled, this, &T::UpdateROIFilterEnabled);
    connect(view, &TrackView::CutFilterAdded, this, &T::UpdateCutFilter);
    connect(view, &TrackView::CutFilterRemoved, this, &T::UpdateCutFilter);
    connect(view, &TrackView::CutFilterEnabled, this, &T::UpdateCutFilterEnabled);
    connect(view, &TrackView::TrackGroupFilterAdded, this, &T::UpdateTrackGroupFilter);
    connect(view, &TrackView::TrackGroupFilterRemoved, this, &T::UpdateTrackGroupFilter);
    connect(view, &TrackView::TrackGroupFilterChanged, this, &T::UpdateTrackGroupFilterContent);
    connect(view, &TrackView::TrackGroupNameChanged, this, &T::UpdateTrackGroupFilterName);
    connect(view, &TrackView::TrackGroupFilterEnabled, this, &T::UpdateTrackGroupFilterEnabled);
    connect(view, &TrackView::LengthUnitChanged, this, &T::UpdateLengthUnit);
    connect(this, &T::ROITriggered, view, &TrackView::ROITriggered);
  }
  connect(this, &QTreeWidget::itemDoubleClicked, this, &T::ProcessDoubleClickedItem);
  connect(this, &QTreeWidget::itemClicked, this, &T::ProcessClickedItem);
}

// Rows appear in the order in which they are created here. Defaults such as "Line" are written
// before the row's signal is connected, so that building the tree sends nothing to the view.
void TrackPropertyTreeWidget::BuildRows()
{
  using T = TrackPropertyTreeWidget;
  using Item = TreeWidgetItem;
  TrackWindow* view = GetTrackWindow();
  const QStringList offOn = QStringList() << "Off"
                                          << "On";
  // A row with its text, appended to the tree or to its parent (the table's order).
  auto row = [this](QTreeWidgetItem* parent, const QString& text)
  {
    auto* item = parent ? new TreeWidgetItem(parent) : new TreeWidgetItem(this);
    item->setText(0, text);
    return item;
  };
  // A view setter that takes the view's current group when given none.
  auto toViewInt = [this, view](Item* item, void (TrackView::*setter)(int, TrackGroup*))
  {
    // The view is the context object of the connection: Qt removes the connection when the view is
    // destroyed, so the captured pointer is not used after that. Without a view the row stays
    // unconnected.
    if (view)
      connect(item, qOverload<int>(&Item::selectionChanged), view,
              [view, setter](int n) { (view->*setter)(n, nullptr); });
  };
  auto toViewDouble = [this, view](Item* item, void (TrackView::*setter)(double, TrackGroup*))
  {
    if (view)
      connect(item, qOverload<double>(&Item::valueChanged), view,
              [view, setter](double v) { (view->*setter)(v, nullptr); });
  };
  // Restores the state saved under the key. A row that uses this needs the same key in the
  // destructor, or its state is not written back at closing.
  auto expandBy = [this](Item* item, const char* key)
  { item->setExpanded(isExpanded(QString::fromLatin1(key))); };

  m_itemName = row(nullptr, tr("Name"));
  m_itemName->setEditor(1, EditorTypeLineEdit);
  connect(m_itemName, &Item::textChanged, this, &T::OnName);

  m_itemVisibility = row(nullptr, tr("Visibility"));
  m_itemVisibility->setEditor(1, EditorTypeComboBox, Options({{"ItemText", offOn}}));
  toViewInt(m_itemVisibility, &TrackView::SetTrackGroupVisibility);

  m_itemAnnotation = row(nullptr, tr("Annotation"));
  m_itemAnnotation->setEditor(1, EditorTypeComboBox, Options({{"ItemText", offOn}}));
  connect(m_itemAnnotation, qOverload<int>(&Item::selectionChanged), this, &T::OnAnnotationVisibilityChanged);

  m_itemFileIds = row(nullptr, tr("File IDs"));
  expandBy(m_itemFileIds, "FileIds");
  // Stays hidden until UpdateTrackGroup finds more than one track file.
  m_itemFileIds->setHidden(true);

  m_itemLength = row(nullptr, tr("Length Threshold"));
  // The Low and High rows share one slot. They get no editor here, unlike the weight rows below,
  // whose range is fixed from 0 to 1.
  Item* item = row(m_itemLength, tr("Low"));
  connect(item, qOverload<double>(&Item::valueChanged), this, &T::SetLengthThreshold);
  item = row(m_itemLength, tr("High"));
  connect(item, qOverload<double>(&Item::valueChanged), this, &T::SetLengthThreshold);
  item = row(m_itemLength, tr("Ignore Long Segment"));
  item->setEditor(1, EditorTypeComboBox, Options({{"ItemText", offOn}}));
  item->setText(1, "Off");
  connect(item, qOverload<int>(&Item::selectionChanged), this, &T::SetLengthIgnoreLongSegment);
  expandBy(m_itemLength, "Length");

  m_itemWeight = row(nullptr, tr("Weight"));
  // Two decimals match the step of 0.01, so a single step is visible in the shown number.
  const QVariantMap weight = Options({{"Range", Range(0, 1)}, {"SingleStep", 0.01}, {"Decimals", 2}});
  for (const QString& text : {tr("Low"), tr("High")})
  {
    item = row(m_itemWeight, text);
    item->setEditor(1, EditorTypeDoubleSpinBoxSlider, weight);
    connect(item, qOverload<double>(&Item::valueChanged), this, &T::SetCurvatureThreshold);
  }
  expandBy(m_itemWeight, "Curvature");

  m_itemROIFilters = row(nullptr, tr("ROI Filters"));
  expandBy(m_itemROIFilters, "ROIFilter");
  m_itemCutters = row(nullptr, tr("Cutters"));
  expandBy(m_itemCutters, "CutFilter");
  m_itemTrackGroupFilters = row(nullptr, tr("TrackGroup Filters"));
  expandBy(m_itemTrackGroupFilters, "TrackGroupFilter");
  // Hidden until a group other than a mean-track group is shown.
  m_itemTrackGroupFilters->setHidden(true);
  m_itemSliceFilters = row(nullptr, tr("Slice Filters"));
  expandBy(m_itemSliceFilters, "SliceFilter");

  m_itemSkip = row(nullptr, tr("Skip"));
  // This row has two editors: the check box in column 0 switches skipping on and off, and the
  // slider in column 1 sets the amount in percent, from 0 to 100 by halves. They reach the view
  // through separate setters.
  m_itemSkip->setEditor(0, EditorTypeCheckBox);
  m_itemSkip->setEditor(
      1, EditorTypeDoubleSpinBoxSlider,
      Options({{"Range", Range(0, 100)}, {"SingleStep", 0.5}, {"Decimals", 1}, {"Suffix", QString("%")}}));
  if (view)
  {
    connect(m_itemSkip, &Item::toggled, view, [view](bool b) { view->SetSkipEnabled(b, nullptr); });
    toViewDouble(m_itemSkip, &TrackView::SetSkip);
  }

  m_itemRender = row(nullptr, tr("Render"));
  // The position of a text is the mode number sent to the view: "Line" is 0, "Tube" 1, "Shaded
  // Line" 2 and "End Points Only" 3. Reordering the list would change what a choice means.
  m_itemRender->setEditor(1, EditorTypeComboBox,
                          Options({{"ItemText", QStringList() << "Line"
                                                              << "Tube"
                                                              << "Shaded Line"
                                                              << "End Points Only"}}));
  m_itemRender->setColumn(1, "Line", 0);
  toViewInt(m_itemRender, &TrackView::SetTrackGroupShadingMode);
  m_itemRadius = row(m_itemRender, tr("Radius"));
  toViewDouble(m_itemRadius, &TrackView::SetTrackGroupRadius);
  m_itemNumberOfSides = row(m_itemRender, tr("Number Of Sides"));
  // Three is the smallest number of sides that closes a cross-section.
  m_itemNumberOfSides->setEditor(1, EditorTypeSpinBoxSlider,
                                 Options({{"Range", Range(3, 12)}, {"SingleStep", 1}}));
  if (view)
    connect(m_itemNumberOfSides, qOverload<int>(&Item::valueChanged), view,
            [view](int n) { view->SetTrackGroupNumberOfSides(n, nullptr); });
  expandBy(m_itemRender, "Shading");

  m_itemColorCode = row(nullptr, tr("Color Code"));
  toViewInt(m_itemColorCode, &TrackView::SetTrackGroupColorCode);
  m_itemDirectionScheme = row(m_itemColorCode, tr("Scheme"));
  // This setter takes no track group, so the index is passed straight on and no wrapper is needed
  // to add a null group.
  if (view)
    connect(m_itemDirectionScheme, qOverload<int>(&Item::selectionChanged), view,
            &TrackView::SetLutDirectionScheme);
  m_itemOdfColorCode = row(m_itemColorCode, tr("XYZ ->"));
  connect(m_itemOdfColorCode, qOverload<int>(&Item::selectionChanged), this, &T::OnOdfColorCode);
  m_itemSolidColor = row(m_itemColorCode, tr("Color"));
  m_itemSolidColor->setEditor(1, EditorTypeColorComboBox);
  if (view)
    connect(m_itemSolidColor, &Item::colorChanged, view,
            [view](const QColor& c) { view->SetTrackGroupSolidColor(c, nullptr); });
  m_itemScalar = row(m_itemColorCode, tr("Scalar"));
  m_itemScalar->setEditor(1, EditorTypeComboBox);
  toViewInt(m_itemScalar, &TrackView::SetTrackGroupScalarIndex);
  m_itemSpectrum = row(m_itemColorCode, tr("Spectrum"));
  m_itemSpectrum->setEditor(1, EditorTypeSpectrumComboBox);
  if (view)
    connect(m_itemSpectrum, qOverload<const QVariantMap&>(&Item::colorGradientChanged), view,
            [view](const QVariantMap& m) { view->SetTrackGroupScalarSpectrum(m, nullptr); });
  m_itemScalarThreshold = row(m_itemColorCode, tr("Threshold"));
  for (const QString& text : {tr("Low"), tr("High")})
  {
    item = row(m_itemScalarThreshold, text);
    connect(item, qOverload<double>(&Item::valueChanged), this, &T::SetScalarThreshold);
  }
  expandBy(m_itemScalarThreshold, "ScalarThreshold");
  // Two rows under the colour code read "Weighting Factor": this one, from 0 to 1, sets the disk
  // weighting, and the next, from 0 to 3, the distance factor. "Scheme" also occurs twice, for the
  // direction scheme and for the helix scheme. They can be told apart by member, not by text.
  m_itemDiskWeighting = row(m_itemColorCode, tr("Weighting Factor"));
  m_itemDiskWeighting->setEditor(1, EditorTypeDoubleSpinBoxSlider,
                                 Options({{"Range", Range(0, 1)}, {"SingleStep", 0.05}}));
  toViewDouble(m_itemDiskWeighting, &TrackView::SetTrackGroupColorDiskWeightingFactor);
  m_itemDistanceFactor = row(m_itemColorCode, tr("Weighting Factor"));
  m_itemDistanceFactor->setEditor(1, EditorTypeDoubleSpinBoxSlider,
                                  Options({{"Range", Range(0, 3)}, {"SingleStep", 0.01}}));
  toViewDouble(m_itemDistanceFactor, &TrackView::SetTrackGroupColorDistanceFactor);
  m_itemHelixScheme = row(m_itemColorCode, tr("Scheme"));
  m_itemHelixScheme->setEditor(1, EditorTypeComboBox,
                               Options({{"ItemText", QStringList() << "Mid Segment"
                                                                   << "Every Segment"}}));
  m_itemHelixScheme->setColumn(1, "Mid Segment", 0);
  toViewInt(m_itemHelixScheme, &TrackView::SetTrackGroupHelixScheme);
  m_itemHelixInvert = row(m_itemColorCode, tr("Invert Color"));
  // Used as a switch: "False" sends 0 and "True" sends 1.
  m_itemHelixInvert->setEditor(1, EditorTypeComboBox,
                               Options({{"ItemText", QStringList() << "False"
                                                                   << "True"}}));
  m_itemHelixInvert->setColumn(1, "False", 0);
  toViewInt(m_itemHelixInvert, &TrackView::SetTrackGroupHelixInvert);
  m_itemHelixAlgorithm = row(m_itemColorCode, tr("Alogrithm"));
  m_itemHelixAlgorithm->setEditor(1, EditorTypeComboBox,
                                  Options({{"ItemText", QStringList() << "Generic"
                                                                      << "New"}}));
  m_itemHelixAlgorithm->setColumn(1, "Generic", 0);
  toViewInt(m_itemHelixAlgorithm, &TrackView::SetTrackGroupHelixAlgorithm);
  // The helix centre, vector and axis rows are written with their signals blocked; each keeps one
  // connection from here on.
  m_itemHelixCenter = row(m_itemColorCode, tr("Point"));
  // X, Y and Z become children 0, 1 and 2 of the row, and the three share one slot. The vector
  // rows below are laid out the same way.
  for (const char* axis : {"X", "Y", "Z"})
  {
    item = row(m_itemHelixCenter, tr(axis));
    connect(item, qOverload<double>(&Item::valueChanged), this, &T::SetHelixCenter);
  }
  m_itemHelixVector = row(m_itemColorCode, tr("Vector"));
  // Components run from -1 to 1. Steps are 0.05, but three decimals leave room for a value such as
  // 0.125.
  const QVariantMap vector = Options({{"Range", Range(-1, 1)}, {"SingleStep", 0.05}, {"Decimals", 3}});
  for (const char* axis : {"X", "Y", "Z"})
  {
    item = row(m_itemHelixVector, tr(axis));
    item->setEditor(1, EditorTypeDoubleSpinBoxSlider, vector);
    connect(item, qOverload<double>(&Item::valueChanged), this, &T::SetHelixVector);
  }
  m_itemHelixAxis = row(m_itemColorCode, tr("Axis"));
  m_itemHelixAxis->setEditor(1, EditorTypeComboBox, Options({{"ItemText", offOn}}));
  toViewInt(m_itemHelixAxis, &TrackView::SetTrackGroupHelixAxisVisibility);
  expandBy(m_itemColorCode, "ColorCode");

  m_itemSaturation = row(nullptr, tr("Saturation"));
  m_itemSaturation->setEditor(1, EditorTypeDoubleSpinBoxSlider,
                              Options({{"Range", Range(0, 1)}, {"SingleStep", 0.05}}));
  // The row reads "Saturation" to the user, but the value it edits is the group's brightness.
  toViewDouble(m_itemSaturation, &TrackView::SetTrackGroupBrightness);
  m_itemOpacity = row(nullptr, tr("Opacity"));
  m_itemOpacity->setEditor(1, EditorTypeDoubleSpinBoxSlider,
                           Options({{"Range", Range(0, 1)}, {"SingleStep", 0.01}}));
  toViewDouble(m_itemOpacity, &TrackView::SetTrackGroupOpacity);

  m_itemStats = row(nullptr, tr("Stats"));
  // These rows have no members of their own and are reached by position: track count 0, voxel
  // count 1, volume 2. The mean value row follows as child 3.
  for (const QString& text : {tr("Track Count"), tr("Voxel Count"), tr("Volume")})
    row(m_itemStats, text)->setEditor(1, EditorTypeSelectableText);
  m_itemMeanValue = row(m_itemStats, tr("Mean Value"));
  expandBy(m_itemMeanValue, "MeanValue");
  // The button opens the view's statistics window.
  m_itemMoreStats = row(m_itemStats, tr("More Stats"));
  m_itemMoreStats->setEditor(1, EditorTypePushButton);
  m_itemMoreStats->setColumn(1, "View...");
  if (view)
    connect(m_itemMoreStats, &Item::buttonReleased, view, &TrackView::OnViewStats);
  else
    m_itemMoreStats->enable(false);
  expandBy(m_itemStats, "Stats");
}

// ---------------------------------------------------------------- Look-ups

bool TrackPropertyTreeWidget::IsPropertyWindowTabbed() const
{
  // Outside a main window with its property panel the pages count as tiled.
  MainWindow* window = GetMainWindowOfPanel();
  // Evaluated from left to right, so the window is not asked about tabs before its property panel
  // is known to exist.
  return window && window->GetPropertyPanel() && window->IsPropertyWindowTabbed();
}

MainWindow* TrackPropertyTreeWidget::GetMainWindowOfPanel() const
{
  // The look-up takes a non-const widget, hence the cast in this const method.
  return MainWindow::GetMainWindow(const_cast<TrackPropertyTreeWidget*>(this));
}

TrackDoc* TrackPropertyTreeWidget::GetDocument() const
{
  MainWindow* window = GetMainWindowOfPanel();
  return window ? window->GetDocument() : nullptr;
}

// A null group is never current, even while no group is shown and both pointers are null. The
// Update slots rely on this to return before they use the group.
bool TrackPropertyTreeWidget::IsCurrent(const TrackGroup* tg) const
{
  return tg && tg == m_pCurrentTrackGroup.data();
}

// Finds the view's ROI that has this address, or null. The address is compared but never
// dereferenced, so it may belong to an ROI that has since been deleted. With several base classes
// one object can have several addresses, which is why the ROI, its ROIData part and its QObject
// part are each tried.
ROI* TrackPropertyTreeWidget::ListedROI(const void* p) const
{
  TrackWindow* view = GetTrackWindow();
  if (!view || !p)
    return nullptr;
  for (ROI* roi : view->GetROIs())
    if (static_cast<const void*>(roi) == p || static_cast<const void*>(static_cast<ROIData*>(roi)) == p ||
        static_cast<const void*>(static_cast<QObject*>(roi)) == p)
      return roi;
  return nullptr;
}

// Works like ListedROI, over the view's track groups: the address is compared as the group, its
// TrackGroupData part and its QObject part, and is not dereferenced.
TrackGroup* TrackPropertyTreeWidget::ListedTrackGroup(const void* p) const
{
  TrackWindow* view = GetTrackWindow();
  if (!view || !p)
    return nullptr;
  for (TrackGroup* tg : view->GetTrackGroups())
    if (static_cast<const void*>(tg) == p ||
        static_cast<const void*>(static_cast<TrackGroupData*>(tg)) == p ||
        static_cast<const void*>(static_cast<QObject*>(tg)) == p)
      return tg;
  return nullptr;
}

// Searches the current group's filters for this address and checks the type before the cast. An
// address of a removed filter, or of a filter of another kind, gives null.
TrackFilterBySlice* TrackPropertyTreeWidget::HeldSliceFilter(const void* p) const
{
  if (!m_pCurrentTrackGroup || !p)
    return nullptr;
  for (TrackFilter* f : m_pCurrentTrackGroup->GetFilters())
    if (static_cast<const void*>(f) == p && f->GetType() == TrackFilterTypeSlice)
      return static_cast<TrackFilterBySlice*>(f);
  return nullptr;
}

// The same search as HeldSliceFilter, for filters by track group.
TrackFilterByTrackGroup* TrackPropertyTreeWidget::HeldTrackGroupFilter(const void* p) const
{
  if (!m_pCurrentTrackGroup || !p)
    return nullptr;
  for (TrackFilter* f : m_pCurrentTrackGroup->GetFilters())
    if (static_cast<const void*>(f) == p && f->GetType() == TrackFilterTypeTrackGroup)
      return static_cast<TrackFilterByTrackGroup*>(f);
  return nullptr;
}

// Filters hold their ROI as ROIData, so the ROI is converted to that base before the addresses are
// compared.
bool TrackPropertyTreeWidget::HasROIFilter(const ROI* roi) const
{
  if (!m_pCurrentTrackGroup || !roi)
    return false;
  for (TrackFilterByROI* f : m_pCurrentTrackGroup->GetROIFilters())
    if (f->GetROI() == static_cast<const ROIData*>(roi))
      return true;
  return false;
}

bool TrackPropertyTreeWidget::HasCutFilter(const ROI* roi) const
{
  if (!m_pCurrentTrackGroup || !roi)
    return false;
  // The list is already limited to cutters, which is what makes the cast below valid.
  for (TrackFilter* f : m_pCurrentTrackGroup->GetTrackFiltersByType(TrackFilterTypeROICutter))
    if (static_cast<TrackFilterByROICutter*>(f)->GetROI() == static_cast<const ROIData*>(roi))
      return true;
  return false;
}

// Returns the first direct child whose stored address in column 0 is p; grandchildren are not
// searched. A null address is refused at once, as it would otherwise match a row that stores none.
TreeWidgetItem* TrackPropertyTreeWidget::FindChild(QTreeWidgetItem* parent, const void* p)
{
  if (!parent || !p)
    return nullptr;
  for (int i = 0; i < parent->childCount(); ++i)
  {
    TreeWidgetItem* child = TreeWidgetItem::FromItem(parent->child(i));
    if (child && child->userData(0) == p)
      return child;
  }
  return nullptr;
}

// Null when the slot was called directly or the signal came from something other than a row.
TreeWidgetItem* TrackPropertyTreeWidget::SenderItem() const
{
  return qobject_cast<TreeWidgetItem*>(sender());
}

// An action carries either a bare address as a number or a list of the address and a guard. An
// action without data yields 0 and so a null pointer. For a bare number the result is still just
// an address, to be looked up before use.
void* TrackPropertyTreeWidget::SenderActionData() const
{
  auto* action = qobject_cast<QAction*>(sender());
  if (!action)
    return nullptr;
  QVariant data = action->data();
  if (data.type() == QVariant::List)
  {
    // An address with its guard: nothing once the guarded object is gone.
    const QVariantList pair = data.toList();
    // The guard is needed because a later object can take over a freed address, which a comparison
    // of addresses alone would not notice.
    if (pair.size() != 2 || !pair[1].value<QPointer<QObject>>())
      return nullptr;
    data = pair[0];
  }
  return reinterpret_cast<void*>(quintptr(data.toULongLong()));
}

// ---------------------------------------------------------------- Showing a group

void TrackPropertyTreeWidget::UpdateTrackGroup(TrackGroup* tg)
{
  // The entry for the view's signal: showing the group that is already current does nothing.
  UpdateTrackGroup(tg, false);
}

// Forced, because the group is the same one and a plain call would return at once. It runs when a
// shown group reports an added filter.
void TrackPropertyTreeWidget::Refresh()
{
  UpdateTrackGroup(m_pCurrentTrackGroup, true);
}

// Forced for the same reason as Refresh: an added file changes the file rows while the current
// group stays the same.
void TrackPropertyTreeWidget::UpdateAll()
{
  UpdateTrackGroup(m_pCurrentTrackGroup, true);
}

// The order is: remember the group, close open editors, write the fixed rows, rebuild the variable
// rows, then write the rendering rows. The group has to be stored first, because the Update slots
// drop calls for a group that is not current.
void TrackPropertyTreeWidget::UpdateTrackGroup(TrackGroup* tg, bool bForce)
{
  if (!bForce && tg == m_pCurrentTrackGroup.data())
    return;
  TrackGroup* previous = m_pCurrentTrackGroup;
  m_pCurrentTrackGroup = tg;
  // The mean value is reset when the tree goes from no group to a group or the other way round.
  if (!previous || !tg)
    ResetMeanValue(nullptr);
  if (!tg)
    return;
  // An open editor belongs to a row that may be rewritten or deleted below, so it is closed first.
  CloseAllEditors();
  // This method runs many times for one group; the unique connection keeps a single added filter
  // from causing several refreshes.
  connect(tg, &TrackGroup::FilterAdded, this, &TrackPropertyTreeWidget::Refresh, Qt::UniqueConnection);

  TrackWindow* view = GetTrackWindow();
  TrackDoc* doc = GetDocument();
  if (!view || !doc)
    return;

  UpdateName(tg, tg->GetName());
  UpdateVisibility(tg, tg->IsVisible() ? 1 : 0);
  // A group may have no annotation actor; its annotation then reads as off.
  UpdateAnnotationVisibility(tg, tg->GetAnnotationActor() ? tg->GetAnnotationActor()->GetVisibility() : 0);

  // A mean-track group has no filters of its own: the rows that would show another group's filters
  // and files as its own are hidden with it.
  const bool mean = tg->m_bMeanTrack;
  for (TreeWidgetItem* row : {m_itemLength, m_itemWeight, m_itemSliceFilters, m_itemSkip, m_itemROIFilters,
                              m_itemTrackGroupFilters})
    row->setHidden(mean);
  if (mean)
  {
    m_itemCutters->setHidden(true);
    m_itemFileIds->setHidden(true);
  }
  else
  {
    m_itemCutters->setHidden(false);
    UpdateLengthUnit(view->GetLengthUnit());
    // The same two numbers serve all thresholds below. For a property they are used just when
    // GetPropertyThreshold reports success, so a property without a threshold does not show the
    // pair of the one before.
    double pair[2] = {0, 0};
    tg->GetLengthThreshold(pair);
    UpdateLengthThreshold(tg, pair[0], pair[1]);
    UpdateCurvatureThreshold(tg, tg->m_dWeightThreshold[0], tg->m_dWeightThreshold[1]);
    for (int i = 0; i < doc->GetNumberOfProperties(); ++i)
      if (tg->GetPropertyThreshold(i, pair))
        UpdatePropertyThreshold(tg, pair[0], pair[1], i);

    // Rows for local properties are kept for reuse: those of the group shown before are blanked
    // and hidden here, then the loop below goes through the names of this group.
    for (TreeWidgetItem* row : m_listLocalPropertyItems)
    {
      row->setText(0, QString());
      row->setHidden(true);
    }
    for (const QString& name : tg->GetLocalPropertyNames())
      UpdateLocalPropertyThreshold(tg, name);

    // Filters name their ROIs by address: one look-up table of the view's ROIs serves every row.
    QHash<const void*, ROI*> listed;
    // The key must be the ROIData address, as that is what a filter's GetROI returns; the address
    // of the ROI itself could differ.
    for (ROI* roi : view->GetROIs())
      listed.insert(static_cast<const ROIData*>(roi), roi);
    QList<TrackFilterByROI*> roiFilters;
    QList<TrackFilterBySlice*> sliceFilters;
    QList<TrackFilterByTrackGroup*> groupFilters;
    QList<TrackFilterByROICutter*> cutters;
    // One pass sorts the filters by type and keeps the group's order within each list. Other
    // types, the file filter among them, fall through to the default; the file filter is fetched
    // separately below.
    for (TrackFilter* f : tg->GetFilters())
      switch (f->GetType())
      {
      case TrackFilterTypeROI:
        roiFilters.append(static_cast<TrackFilterByROI*>(f));
        break;
      case TrackFilterTypeSlice:
        sliceFilters.append(static_cast<TrackFilterBySlice*>(f));
        break;
      case TrackFilterTypeTrackGroup:
        groupFilters.append(static_cast<TrackFilterByTrackGroup*>(f));
        break;
      case TrackFilterTypeROICutter:
        cutters.append(static_cast<TrackFilterByROICutter*>(f));
        break;
      default:
        break;
      }

    // Rows added under a collapsed row cost the view no layout each: the containers open again after.
    const QList<TreeWidgetItem*> containers = {m_itemROIFilters, m_itemFileIds, m_itemTrackGroupFilters,
                                               m_itemSliceFilters, m_itemCutters};
    // Holds one state per container at the same position, so expanded[2] belongs to containers[2].
    // The loop at the end depends on the two lists staying in step.
    QList<bool> expanded;
    for (TreeWidgetItem* row : containers)
    {
      expanded.append(row->isExpanded());
      row->setExpanded(false);
    }

    DeleteChildren(m_itemROIFilters);
    m_itemROIFilters->setText(1, QString());
    // Each container takes its rows in one insertion.
    QList<QTreeWidgetItem*> rows;
    // A filter whose ROI is not among the view's ROIs finds null in the table and gets no row.
    for (TrackFilterByROI* f : roiFilters)
      if (ROI* roi = listed.value(f->GetROI()))
        rows.append(MakeROIFilterRow(roi, f));
    // The tree takes ownership of the new rows, and DeleteChildren clears them on the next pass.
    m_itemROIFilters->addChildren(rows);

    DeleteChildren(m_itemFileIds);
    m_itemFileIds->setText(1, QString());
    const int files = int(doc->m_listTrackFiles.size());
    // A group without a file filter passes every file; asking the model for its list would give it an
    // empty one, which passes none.
    const TrackFilter* fileFilter = tg->GetFirstTrackFilterByType(TrackFilterTypeFileID);
    const QList<int> ids =
        fileFilter ? static_cast<const TrackFilterByFileID*>(fileFilter)->m_listFileIDs : QList<int>();
    // With three files and a filter listing 0 and 2, the rows for 0 and 2 are passed as on and the
    // row for 1 as off. Without a filter all three are on.
    for (int k = 0; k < files; ++k)
      AddFileIdItem(k, !fileFilter || ids.contains(k));
    // With a single file, or none, there is nothing to choose between.
    m_itemFileIds->setHidden(files <= 1);

    DeleteChildren(m_itemTrackGroupFilters);
    m_itemTrackGroupFilters->setText(1, QString());
    rows.clear();
    for (TrackFilterByTrackGroup* f : groupFilters)
      rows.append(MakeTrackGroupFilterRow(f));
    m_itemTrackGroupFilters->addChildren(rows);

    DeleteChildren(m_itemSliceFilters);
    // X, Y, Z, each plane's filters in the group's order.
    std::stable_sort(sliceFilters.begin(), sliceFilters.end(),
                     [](const TrackFilterBySlice* x, const TrackFilterBySlice* y)
                     { return x->m_nPlane < y->m_nPlane; });
    rows.clear();
    for (TrackFilterBySlice* f : sliceFilters)
      if (TreeWidgetItem* row = MakeSliceFilterRow(f))
        rows.append(row);
    m_itemSliceFilters->addChildren(rows);

    DeleteChildren(m_itemCutters);
    m_itemCutters->setText(1, QString());
    rows.clear();
    for (TrackFilterByROICutter* f : cutters)
      if (ROI* roi = listed.value(f->GetROI()))
        rows.append(MakeCutFilterRow(roi, f));
    m_itemCutters->addChildren(rows);
    // Each container gets back the state it had before the rebuild, so a refresh does not fold up
    // what the user had opened.
    for (int i = 0; i < containers.size(); ++i)
      containers[i]->setExpanded(expanded[i]);

    UpdateSkipFilterEnabled(tg, tg->IsSkipEnabled());
    UpdateSkip(tg, tg->GetSkip());
  }

  // From here on the rows apply to mean-track groups as well.
  UpdateShadingMode(tg, tg->GetShadingMode());
  UpdateRadius(tg, tg->GetRadius());
  UpdateNumberOfSides(tg, tg->GetNumberOfSides());
  UpdateColorCode(tg, tg->GetColorCode());
  UpdateDirectionScheme();
  UpdateOdfColorCode();
  UpdateHelixAlgorithm(tg);
  UpdateHelixCenter(tg);
  UpdateHelixVector(tg);
  UpdateHelixAxisVisibility(tg, tg->GetHelixAxisVisibility());
  UpdateColorDiskWeightingFactor(tg, tg->m_dColorDiskWeightingFactor);
  UpdateColorDistanceFactor(tg, tg->m_dColorDistanceFactor);
  // Starts as white, with parts from 0 to 1. The colour row receives it fully opaque: 1, 0, 0
  // becomes pure red with alpha 1.
  float rgb[3] = {1, 1, 1};
  tg->GetSolidColor(rgb);
  UpdateSolidColor(tg, QColor::fromRgbF(rgb[0], rgb[1], rgb[2], 1.0));
  UpdateBrightness(tg, tg->GetBrightness());
  UpdateOpacity(tg, tg->GetOpacity());
  UpdateStats(tg);

  // A forced pass means that files or filters may have changed under the same group, so a mean
  // value worked out earlier may no longer hold.
  if (bForce)
    ResetMeanValue(tg);
}

// A request for a group that is not shown is ignored, so it cannot lock or unlock the tree of
// another group.
void TrackPropertyTreeWidget::EnableWidget(TrackGroup* tg, bool bEnable)
{
  if (IsCurrent(tg))
    setEnabled(bEnable);
}

// ---------------------------------------------------------------- Name, visibility, annotation

void TrackPropertyTreeWidget::UpdateName(TrackGroup* tg, const QString&)
{
  // The queued call may name a deleted group whose address the current one has taken since: the row
  // shows the current group's own name, which is the signal's for the group that sent it.
  if (!IsCurrent(tg))
    return;
  // Without the block, writing the name would emit textChanged, and OnName would send it to the
  // view as if it had been typed.
  const QSignalBlocker block(m_itemName);
  m_itemName->setColumn(1, m_pCurrentTrackGroup->GetName());
}

void TrackPropertyTreeWidget::OnName(const QString& name)
{
  TrackWindow* view = GetTrackWindow();
  if (!view)
    return;
  // The typed text must not come back into the editor while the user types.
  disconnect(m_connNameChanged);
  // The null group stands for the view's current one. The new handle has to be stored afterwards,
  // or the next edit would have nothing to disconnect.
  view->SetTrackGroupName(name, nullptr);
  m_connNameChanged = connect(view, &TrackView::TrackGroupNameChanged, this,
                              &TrackPropertyTreeWidget::UpdateName, Qt::QueuedConnection);
}

void TrackPropertyTreeWidget::UpdateVisibility(TrackGroup* tg, int nVisibility)
{
  if (!IsCurrent(tg))
    return;
  const QSignalBlocker block(m_itemVisibility);
  // Any positive number reads "On", and the number itself is kept as the row's value.
  m_itemVisibility->setColumn(1, nVisibility > 0 ? "On" : "Off", nVisibility);
}

// Called while a group is being shown; the text and value follow the same rule as in
// UpdateVisibility.
void TrackPropertyTreeWidget::UpdateAnnotationVisibility(TrackGroup* tg, int nVisibility)
{
  if (!IsCurrent(tg))
    return;
  const QSignalBlocker block(m_itemAnnotation);
  m_itemAnnotation->setColumn(1, nVisibility > 0 ? "On" : "Off", nVisibility);
}

void TrackPropertyTreeWidget::OnAnnotationVisibilityChanged(int n)
{
  // Unlike the setters called with a null group, this call names its object, so it needs a current
  // group as well as a view.
  TrackWindow* view = GetTrackWindow();
  if (m_pCurrentTrackGroup && view)
    view->ShowObjectAnnotation(m_pCurrentTrackGroup, n, true);
}

// A single click acts while the property pages are tiled; in tabs it does nothing and a double
// click is needed. It makes the ROI current and also emits ROITriggered, which is passed on to the
// view.
void TrackPropertyTreeWidget::ProcessClickedItem(QTreeWidgetItem* item, int)
{
  if (IsPropertyWindowTabbed())
    return;
  TreeWidgetItem* row = TreeWidgetItem::FromItem(item);
  TrackWindow* view = GetTrackWindow();
  // The row's data type is checked first, because other rows may store addresses of other kinds of
  // object.
  if (!row || !view || row->userDataType(0) != TreeItemDataTypeROIFilter)
    return;
  // The stored address is looked up among the view's ROIs, so a row whose ROI has left the view
  // selects nothing.
  if (ROI* roi = ListedROI(row->userData(0)))
  {
    view->SetCurrentROI(roi);
    emit ROITriggered(roi);
  }
}

// Works in tabs and tiles alike. It makes the ROI current but, unlike the single click, does not
// emit ROITriggered.
void TrackPropertyTreeWidget::ProcessDoubleClickedItem(QTreeWidgetItem* item)
{
  TreeWidgetItem* row = TreeWidgetItem::FromItem(item);
  TrackWindow* view = GetTrackWindow();
  if (!row || !view || row->userDataType(0) != TreeItemDataTypeROIFilter)
    return;
  if (ROI* roi = ListedROI(row->userData(0)))
    view->SetCurrentROI(roi);
}
