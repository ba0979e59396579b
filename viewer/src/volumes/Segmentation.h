#pragma once

#include "SegmentationData.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class ConnectivityMapData;
class vtkActor;
class vtkProp;

// The scene object of a label volume: the labels, a colour look-up table that names and colours them, an
// active label, and one actor that shows the surface of the active label's voxels. The 3-D view owns it and
// adds its actors to the renderer.
//
// Look-up-table files are text, one entry per line: label value, name, red, green, blue, separated by white
// space (further fields ignored); blank lines and lines starting with "#" are skipped. Labels without an
// entry get a random colour on first use that stays for the object's lifetime.
class Segmentation : public SegmentationData
{
  Q_OBJECT

public:
  // One label's entry of a colour table.
  struct LUT_Item
  {
    int nValue = 0;
    QString strName;
    int nRed = 0;
    int nGreen = 0;
    int nBlue = 0;
    int nAlpha = 255;
  };

  Segmentation(const int* dims, const float* voxelSize);
  // Grid, identifier and name of the other segmentation only; tables, labels and active label start anew.
  explicit Segmentation(const Segmentation* other);
  ~Segmentation() override;

  // The label volume's Initialize, active label 0, and one new actor.
  void Initialize() override;

  // Loads the label volume and, when lutFile is not empty, the look-up table (whose failure only leaves
  // the table empty); the smallest label becomes active. False, nothing changed, when the volume fails.
  bool Load(const QString& volumeFile, const QString& lutFile);
  // Empties the table, then reads the file; false only when it cannot be opened. Damaged lines are skipped
  // with a note in the debug log.
  bool LoadLUT(const QString& path);
  const QString& GetLUTFileName() const { return m_strLUTFileName; }

  // The table's colour (alpha 255); yellow for a label without entry.
  QColor GetLabelColor(int label) const;
  // The table's name; the label number for a label without entry.
  QString GetLabelName(int label) const;
  // One entry per label of the volume except 0, ascending: the table's entry, else the assigned one (made
  // on first use).
  QList<LUT_Item> GetLabelList();
  // The same choice for any label.
  LUT_Item GetLUTItem(int label);
  // Assigns the colour of a label without table entry (and recolours the actor when it is the active
  // label); nothing for a label with a table entry.
  void SetLUTItem(const LUT_Item& item);
  bool HasLUTIndex(int label) const { return m_mapLUT.contains(label); }
  // Position of the label in the ascending label list; -1 when absent.
  int GetLabelIndex(int label) const;

  int GetActiveLabelId() const { return m_nActiveLabel; }
  LUT_Item GetActiveLabel() { return GetLUTItem(m_nActiveLabel); }

  // Rebuilds the active label's surface in the actor, colours it and emits PropChanged. A label that no
  // voxel holds exactly keeps the previous surface.
  void RebuildActors();
  // Actor colour from 0..255 components; emits PropUpdated.
  void UpdateColor(const int* rgb);

  bool IsVisible() const;
  bool HasProp(vtkProp* prop) const;
  // Owned by the segmentation.
  const QList<vtkActor*>& GetActors() const { return m_listActors; }

  // The connectivity map computed over this segmentation; owned from the moment it is set, and deleted with
  // deleteLater so that a computation running on its worker thread ends first.
  template <class T = ConnectivityMapData> T* GetConnectivityMapData() const
  {
    return qobject_cast<T*>(m_connectivityMapData);
  }
  void SetConnectivityMapData(QObject* data);

public slots:
  void Show(bool show = true);
  // Stores the label (present in the volume or not), emits ActiveLabelChanged and rebuilds the actor.
  void SetActiveLabelId(int label);
  void SetVisibility(int visibility);

signals:
  void ActiveLabelChanged(int label);
  void LabelColorChanged(int label, const QColor& color);

private:
  // The assigned entry of a label without table entry, made with a random colour when missing.
  LUT_Item& AssignedItem(int label);

  int m_nActiveLabel = 0;
  QString m_strLUTFileName;
  QMap<int, LUT_Item> m_mapLUT;
  QMap<int, LUT_Item> m_mapAssigned;
  QList<vtkActor*> m_listActors;
  QObject* m_connectivityMapData = nullptr;
};
