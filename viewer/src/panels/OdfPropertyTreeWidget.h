#pragma once

#include "TreeWidget.h"

#include <QPointer>
#include <QVariantMap>

#include <memory>

class OdfData;
class OdfObject;
class QMenu;
class TreeWidgetItem;

// The property tree of the window's ODF glyph object: one row per display setting, each editor calling
// the object's setter. The object is followed through a guarded pointer: once the view has destroyed it
// the rows keep their last contents and edits do nothing, until the next object arrives.
class OdfPropertyTreeWidget : public TreeWidget
{
  Q_OBJECT
public:
  // The parent chain must already reach the main window: its view is looked up here.
  explicit OdfPropertyTreeWidget(QWidget* parent);

  OdfObject* GetOdfObject() const;
  // The context menu ("Show Editable Hint"), null while no object is current; the caller shows it.
  std::unique_ptr<QMenu> CreateContextMenu();

public slots:
  // Makes the object current and fills every row (also for the object already shown).
  void UpdateOdf(OdfObject* odf);
  void UpdateName(const QString& name);
  void UpdateVisibility(int n);
  void UpdateInversion(int n);
  void UpdateColorCode();
  void UpdateOdfSource();
  void UpdateSlice();
  void UpdateThickness();
  void UpdateMask();

  void OnVisibility(int n);
  void OnInversionChanged(int n);
  void OnColorCode(int n);
  void OnSliceChanged(int n);
  void OnThicknessChanged(int n);
  void OnSkipChanged(int n);
  void OnScaleChanged(double v);
  void OnNormalizeChanged(int n);
  void OnSharpnessChanged(int n);
  void OnMaskThresholdChanged(double v);
  void SetScalarThreshold(double v);
  void SetScalarSpectrum(const QVariantMap& map);
  void OnActiveSourceChanged(int i);
  void OnActiveScalarChanged(int i);
  void OnLoadMaskImage();

protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  void Initialize();
  TreeWidgetItem* AddRow(QTreeWidgetItem* parent, const QString& label);
  // A signal from an object other than the current one (a direct call has no sender).
  bool IsFromOtherObject() const;
  // The loaded volumes of the main window, and entry i of them (the first for an index outside).
  QList<OdfData*> LoadedVolumes() const;
  OdfData* LoadedVolume(int i) const;
  // A combo box over the loaded volumes' names showing the volume.
  void ShowVolumeCombo(TreeWidgetItem* row, OdfData* shown);

  QPointer<OdfObject> m_odf;

  TreeWidgetItem* m_itemName = nullptr;
  TreeWidgetItem* m_itemSource = nullptr;
  TreeWidgetItem* m_itemVisibility = nullptr;
  TreeWidgetItem* m_itemInvert = nullptr;
  TreeWidgetItem* m_itemMask = nullptr;
  TreeWidgetItem* m_itemMaskLow = nullptr;
  TreeWidgetItem* m_itemMaskHigh = nullptr;
  TreeWidgetItem* m_itemSlice[3] = {nullptr, nullptr, nullptr};
  TreeWidgetItem* m_itemThickness[3] = {nullptr, nullptr, nullptr};
  TreeWidgetItem* m_itemColorCode = nullptr;
  TreeWidgetItem* m_itemScalar = nullptr;
  TreeWidgetItem* m_itemSpectrum = nullptr;
  TreeWidgetItem* m_itemThreshold = nullptr;
  TreeWidgetItem* m_itemThresholdLow = nullptr;
  TreeWidgetItem* m_itemThresholdHigh = nullptr;
  TreeWidgetItem* m_itemScale = nullptr;
  TreeWidgetItem* m_itemNormalize = nullptr;
  TreeWidgetItem* m_itemSharpness = nullptr;
  TreeWidgetItem* m_itemSkip = nullptr;
};
