#pragma once

#include "TreeWidget.h"

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>

class ImageData;
class MainWindow;
class QMenu;
class ROI;
class TrackDoc;
class TrackFilter;
class TrackFilterByROI;
class TrackFilterBySlice;
class TrackFilterByTrackGroup;
class TrackGroup;
class TrackGroupData;
class TreeWidgetItem;

// The "Track" page of the property panel: every display, threshold and filter setting of the view's
// current track group. An edit never touches the group itself: it calls a setter of the main window's
// 3-D view, and the view's change signal comes back to an update slot that rewrites the row with the
// row's signals blocked, so that a written value is never taken for an edit.
//
// Rows under the filter containers carry pointers to filters and ROIs. Notifications can arrive after
// the object they name is gone (queued signals, a removal announced after the delete, rows kept for a
// mean-track group), so a row's pointer is dereferenced only while the shown group still holds that
// filter, and ROIs and groups only while the view lists them (found by comparing pointers).
class TrackPropertyTreeWidget : public TreeWidget
{
  Q_OBJECT
public:
  // The parent chain must already reach the main window: its view and signals are connected here.
  explicit TrackPropertyTreeWidget(QWidget* parent);
  ~TrackPropertyTreeWidget() override;

  TrackGroup* GetCurrentTrackGroup() const { return m_pCurrentTrackGroup; }

  // The context menu for the row at pos (viewport coordinates); null without a current group. Its
  // actions and sub-menus are its children and go with it.
  std::unique_ptr<QMenu> CreateContextMenu(const QPoint& pos);

  // Kept rows, for the property panel and the tests.
  TreeWidgetItem* NameRow() const { return m_itemName; }
  TreeWidgetItem* VisibilityRow() const { return m_itemVisibility; }
  TreeWidgetItem* AnnotationRow() const { return m_itemAnnotation; }
  TreeWidgetItem* FileIdsRow() const { return m_itemFileIds; }
  TreeWidgetItem* LengthRow() const { return m_itemLength; }
  TreeWidgetItem* WeightRow() const { return m_itemWeight; }
  TreeWidgetItem* ROIFiltersRow() const { return m_itemROIFilters; }
  TreeWidgetItem* CuttersRow() const { return m_itemCutters; }
  TreeWidgetItem* TrackGroupFiltersRow() const { return m_itemTrackGroupFilters; }
  TreeWidgetItem* SliceFiltersRow() const { return m_itemSliceFilters; }
  TreeWidgetItem* SkipRow() const { return m_itemSkip; }
  TreeWidgetItem* RenderRow() const { return m_itemRender; }
  TreeWidgetItem* RadiusRow() const { return m_itemRadius; }
  TreeWidgetItem* NumberOfSidesRow() const { return m_itemNumberOfSides; }
  TreeWidgetItem* ColorCodeRow() const { return m_itemColorCode; }
  TreeWidgetItem* DirectionSchemeRow() const { return m_itemDirectionScheme; }
  TreeWidgetItem* OdfColorCodeRow() const { return m_itemOdfColorCode; }
  TreeWidgetItem* SolidColorRow() const { return m_itemSolidColor; }
  TreeWidgetItem* ScalarRow() const { return m_itemScalar; }
  TreeWidgetItem* SpectrumRow() const { return m_itemSpectrum; }
  TreeWidgetItem* ScalarThresholdRow() const { return m_itemScalarThreshold; }
  TreeWidgetItem* DiskWeightingRow() const { return m_itemDiskWeighting; }
  TreeWidgetItem* DistanceFactorRow() const { return m_itemDistanceFactor; }
  TreeWidgetItem* HelixSchemeRow() const { return m_itemHelixScheme; }
  TreeWidgetItem* HelixInvertRow() const { return m_itemHelixInvert; }
  TreeWidgetItem* HelixAlgorithmRow() const { return m_itemHelixAlgorithm; }
  TreeWidgetItem* HelixCenterRow() const { return m_itemHelixCenter; }
  TreeWidgetItem* HelixVectorRow() const { return m_itemHelixVector; }
  TreeWidgetItem* HelixAxisRow() const { return m_itemHelixAxis; }
  TreeWidgetItem* SaturationRow() const { return m_itemSaturation; }
  TreeWidgetItem* OpacityRow() const { return m_itemOpacity; }
  TreeWidgetItem* StatsRow() const { return m_itemStats; }
  TreeWidgetItem* MeanValueRow() const { return m_itemMeanValue; }
  TreeWidgetItem* MoreStatsRow() const { return m_itemMoreStats; }
  const QList<TreeWidgetItem*>& PropertyRows() const { return m_listPropertyItems; }
  const QList<TreeWidgetItem*>& LocalPropertyRows() const { return m_listLocalPropertyItems; }

  // Row builders (used when a group is shown and by the add-or-remove notifications).
  void AddSliceFilterItem(TrackFilterBySlice* filter);
  void AddROIFilterItem(ROI* roi);
  void AddCutFilterItem(ROI* roi);
  void AddTrackGroupFilterItem(TrackFilterByTrackGroup* filter);
  void AddFileIdItem(int index, bool bChecked);

public slots:
  // ---- Showing a group
  void UpdateTrackGroup(TrackGroup* tg, bool bForce);
  void UpdateTrackGroup(TrackGroup* tg);
  void Refresh();
  void UpdateAll();
  void EnableWidget(TrackGroup* tg, bool bEnable);

  // ---- Name, visibility, annotation, clicks
  void UpdateName(TrackGroup* tg, const QString& name);
  void UpdateVisibility(TrackGroup* tg, int nVisibility);
  void UpdateAnnotationVisibility(TrackGroup* tg, int nVisibility);
  void OnName(const QString& name);
  void OnAnnotationVisibilityChanged(int n);
  void ProcessClickedItem(QTreeWidgetItem* item, int column);
  void ProcessDoubleClickedItem(QTreeWidgetItem* item);

  // ---- Display rows
  void UpdateShadingMode(TrackGroup* tg, int mode);
  void UpdateRadius(TrackGroup* tg, double radius);
  void UpdateNumberOfSides(TrackGroup* tg, int sides);
  void UpdateColorCode(TrackGroup* tg, int code);
  void UpdateColorCode();
  void OnOdfColorCode(int code);
  void UpdateOdfColorCode();
  void UpdateDirectionScheme();
  void UpdateSolidColor(TrackGroup* tg, const QColor& color);
  void UpdateScalarIndex(TrackGroup* tg, int index);
  void UpdateScalarSpectrum(TrackGroup* tg, const QVariantMap& spectrum);
  void UpdateScalarThreshold(int index, double low, double high);
  void SetScalarThreshold(double value);
  void UpdateColorDiskWeightingFactor(TrackGroup* tg, double factor);
  void UpdateColorDistanceFactor(TrackGroup* tg, double factor);
  void UpdateHelixCenter(TrackGroup* tg);
  void UpdateHelixVector(TrackGroup* tg);
  void UpdateHelixAlgorithm(TrackGroup* tg);
  void UpdateHelixAxisVisibility(TrackGroup* tg, int nVisibility);
  void SetHelixCenter(double value);
  void SetHelixVector(double value);
  void UpdateBrightness(TrackGroup* tg, double brightness);
  void UpdateOpacity(TrackGroup* tg, double opacity);

  // ---- Threshold rows
  void InitializePropertyItems();
  void UpdateLengthUnit(int unit);
  void UpdateLengthThreshold(TrackGroup* tg, double low, double high);
  void SetLengthThreshold(double value);
  void SetLengthIgnoreLongSegment(int n);
  void UpdateCurvatureThreshold(TrackGroup* tg, double low, double high);
  void SetCurvatureThreshold(double value);
  void UpdatePropertyThreshold(TrackGroup* tg, double low, double high, int index);
  void SetPropertyThreshold(double value);
  void UpdateLocalPropertyThreshold(TrackGroup* tg, const QString& name);
  void SetLocalPropertyThreshold(double value);
  void UpdateSkip(TrackGroup* tg, double percent);
  void UpdateSkipFilterEnabled(TrackGroup* tg, bool bEnable);
  void OnFileIdToggled(bool bChecked);

  // ---- Filter rows: notifications
  void UpdateSliceFilter(TrackGroup* tg, TrackFilterBySlice* filter);
  void UpdateSliceFilterSlice(TrackGroup* tg, TrackFilterBySlice* filter, int n);
  void UpdateSliceFilterThickness(TrackGroup* tg, TrackFilterBySlice* filter, int n);
  void UpdateSliceFilterTestMode(TrackGroup* tg, TrackFilterBySlice* filter, int n);
  void UpdateSliceFilterVisibility(TrackGroup* tg, TrackFilterBySlice* filter, int n);
  void UpdateSliceFilterOperator(TrackGroup* tg, TrackFilterBySlice* filter, int n);
  void UpdateSliceFilterEnabled(TrackGroup* tg, TrackFilterBySlice* filter, bool bEnable);
  void UpdateROIFilter(TrackGroup* tg, ROI* roi);
  void UpdateROIFilterTestMode(TrackGroup* tg, ROI* roi, int n);
  void UpdateROIFilterOperator(TrackGroup* tg, ROI* roi, int n);
  void UpdateROIFilterEnabled(TrackGroup* tg, ROI* roi, bool bEnable);
  void UpdateCutFilter(TrackGroup* tg, ROI* roi);
  void UpdateCutFilterEnabled(TrackGroup* tg, ROI* roi, bool bEnable);
  void UpdateTrackGroupFilter(TrackGroup* tg, TrackFilterByTrackGroup* filter);
  void UpdateTrackGroupFilterContent(TrackGroup* tg, TrackFilterByTrackGroup* filter);
  void UpdateTrackGroupFilterEnabled(TrackGroup* tg, TrackFilterByTrackGroup* filter, bool bEnable);
  void UpdateTrackGroupFilterName(TrackGroup* tg, const QString& name);
  void OnROIAdded(ROI* roi);
  void UpdateROIFilterName(const QString& name);
  void UpdateROIFilterColor(const QColor& color);

  // ---- Filter rows: edits
  void EnableSliceFilter(bool bEnable);
  void SetSliceFilterSlice(int n);
  void SetSliceFilterThickness(int n);
  void SetSliceFilterTestMode(int n);
  void SetSliceFilterVisibility(int n);
  void SetSliceFilterOperator(int n);
  void EnableROIFilter(bool bEnable);
  void SetROIFilterTestMode(int n);
  void SetROIFilterOperator(int n);
  void EnableCutFilter(bool bEnable);
  void EnableTrackGroupFilter(bool bEnable);
  void SetTrackGroupFilterThreshold(double value);
  void SetTrackGroupFilterUseRealValue(int n);
  void SetTrackGroupFilterEndPointsOnly(int n);

  // ---- Filter rows: context-menu actions
  void AddSliceFilterX();
  void AddSliceFilterY();
  void AddSliceFilterZ();
  void AddSliceFilter(int plane);
  void DeleteSliceFilter();
  void AddROIFilterBall();
  void AddROIFilterDisk();
  void RemoveROIFilter();
  void ToggleROIFilter(bool bChecked);
  void AddCutFilter(int kind);
  void AddCutDiskFilter();
  void AddCutBallFilter();
  void ToggleCutFilter(bool bChecked);
  void ToggleTrackGroupFilter(bool bChecked);

  // ---- Statistics rows
  void UpdateStats(TrackGroup* tg);
  void UpdateMeanValue(TrackGroup* tg);
  void UpdateMeanValue();
  void ResetMeanValue(TrackGroup* tg);
  void ResetMeanValue();

signals:
  void ROITriggered(ROI* roi);

protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  void Initialize();
  void MakeConnections();
  void BuildRows();
  // Whether the property panel shows its pages as tabs (a single click then does not trigger an ROI).
  bool IsPropertyWindowTabbed() const;

  MainWindow* GetMainWindowOfPanel() const;
  TrackDoc* GetDocument() const;
  // The current group when it is tg and not null.
  bool IsCurrent(const TrackGroup* tg) const;

  // Lookups by pointer compare, never by dereferencing first.
  ROI* ListedROI(const void* p) const;
  TrackGroup* ListedTrackGroup(const void* p) const;
  TrackFilterBySlice* HeldSliceFilter(const void* p) const;
  TrackFilterByTrackGroup* HeldTrackGroupFilter(const void* p) const;
  bool HasROIFilter(const ROI* roi) const;
  bool HasCutFilter(const ROI* roi) const;

  // The first child of parent whose column-0 pointer is p.
  static TreeWidgetItem* FindChild(QTreeWidgetItem* parent, const void* p);
  // The sending row, when it is a TreeWidgetItem.
  TreeWidgetItem* SenderItem() const;
  // The sending action's pointer (null when the sender is no action).
  void* SenderActionData() const;
  void SetEnabledState(TreeWidgetItem* row, bool bEnable);
  // Filter rows filled while detached, where a write notifies no view; the caller attaches them. The
  // ROI rows take a known filter (the public builders find it first).
  TreeWidgetItem* MakeSliceFilterRow(TrackFilterBySlice* filter);
  TreeWidgetItem* MakeROIFilterRow(ROI* roi, TrackFilterByROI* filter);
  TreeWidgetItem* MakeCutFilterRow(ROI* roi, TrackFilter* filter);
  TreeWidgetItem* MakeTrackGroupFilterRow(TrackFilterByTrackGroup* filter);
  // Deletes the children of a container at once (editors are closed by then).
  static void DeleteChildren(QTreeWidgetItem* row);
  void RefreshROIRows(ROI* roi, bool bName);
  // The groups that filter on tg through any chain (tg itself included), in one pass over the view.
  QSet<const TrackGroupData*> GroupsReaching(const TrackGroup* tg) const;

  QPointer<TrackGroup> m_pCurrentTrackGroup;
  QMetaObject::Connection m_connNameChanged;

  TreeWidgetItem* m_itemName = nullptr;
  TreeWidgetItem* m_itemVisibility = nullptr;
  TreeWidgetItem* m_itemAnnotation = nullptr;
  TreeWidgetItem* m_itemFileIds = nullptr;
  TreeWidgetItem* m_itemLength = nullptr;
  TreeWidgetItem* m_itemWeight = nullptr;
  TreeWidgetItem* m_itemROIFilters = nullptr;
  TreeWidgetItem* m_itemCutters = nullptr;
  TreeWidgetItem* m_itemTrackGroupFilters = nullptr;
  TreeWidgetItem* m_itemSliceFilters = nullptr;
  TreeWidgetItem* m_itemSkip = nullptr;
  TreeWidgetItem* m_itemRender = nullptr;
  TreeWidgetItem* m_itemRadius = nullptr;
  TreeWidgetItem* m_itemNumberOfSides = nullptr;
  TreeWidgetItem* m_itemColorCode = nullptr;
  TreeWidgetItem* m_itemDirectionScheme = nullptr;
  TreeWidgetItem* m_itemOdfColorCode = nullptr;
  TreeWidgetItem* m_itemSolidColor = nullptr;
  TreeWidgetItem* m_itemScalar = nullptr;
  TreeWidgetItem* m_itemSpectrum = nullptr;
  TreeWidgetItem* m_itemScalarThreshold = nullptr;
  TreeWidgetItem* m_itemDiskWeighting = nullptr;
  TreeWidgetItem* m_itemDistanceFactor = nullptr;
  TreeWidgetItem* m_itemHelixScheme = nullptr;
  TreeWidgetItem* m_itemHelixInvert = nullptr;
  TreeWidgetItem* m_itemHelixAlgorithm = nullptr;
  TreeWidgetItem* m_itemHelixCenter = nullptr;
  TreeWidgetItem* m_itemHelixVector = nullptr;
  TreeWidgetItem* m_itemHelixAxis = nullptr;
  TreeWidgetItem* m_itemSaturation = nullptr;
  TreeWidgetItem* m_itemOpacity = nullptr;
  TreeWidgetItem* m_itemStats = nullptr;
  TreeWidgetItem* m_itemMeanValue = nullptr;
  TreeWidgetItem* m_itemMoreStats = nullptr;

  QList<TreeWidgetItem*> m_listPropertyItems;
  QList<TreeWidgetItem*> m_listLocalPropertyItems; // a pool of five, bound by their column-0 text
};
