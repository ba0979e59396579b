#pragma once

#include <QObject>
#include <QString>

class vtkFilledCaptionActor2D;
class vtkFollower;

// The base of everything shown in the 3-D scene and the overview panel (ROIs, track groups,
// segmentations, grid groups, the ODF object): the track volume's grid, an identifier, a name and the
// name annotation shown next to the object (a camera-facing 3-D text and a filled 2-D caption).
class SceneObjectData : public QObject
{
  Q_OBJECT

public:
  // Every constructor makes the annotation and the caption and sets the annotation scale to 0.75; the
  // name is empty and the 3-D text is built by the first SetName. The identifier is the owner's to set.
  SceneObjectData(const int* dim, const float* voxelSize);
  SceneObjectData(const short* dim, const float* voxelSize);
  SceneObjectData(const int* dim, const double* voxelSize);
  SceneObjectData(const short* dim, const double* voxelSize);
  // Grid, identifier and name of the other object; new annotation and caption; scale 0.75.
  explicit SceneObjectData(const SceneObjectData* other);
  ~SceneObjectData() override;

  const QString& GetName() const { return m_strName; }
  int GetID() const { return m_nID; }
  void SetID(int id) { m_nID = id; }
  double GetAnnotationScale() const { return m_dAnnotationScale; }
  vtkFollower* GetAnnotationActor() const { return m_actorAnnotation; }
  vtkFilledCaptionActor2D* GetCaptionActor() const { return m_actorCaption; }

  int m_nDim[3];         // track volume grid, LPS
  float m_fVoxelSize[3]; // millimetres
  int m_nID;             // unique within the object's kind; assigned by the 3-D view
  QString m_strName;

public slots:
  // Stores the name, rebuilds the 3-D text and the caption, and emits NameChanged (also for the same name).
  void SetName(const QString& name);
  // Stores the scale and rebuilds the 3-D text; no signal.
  void SetAnnotationScale(double val);

signals:
  // A subclass rebuilt its actors.
  void PropChanged();
  // Display settings changed without a rebuild.
  void PropUpdated();
  void NameChanged(const QString& name);
  // 0 hidden, 1 shown.
  void VisibilityChanged(int nVisibility);

protected:
  vtkFollower* m_actorAnnotation;          // owned
  vtkFilledCaptionActor2D* m_actorCaption; // owned
  double m_dAnnotationScale;

private:
  void Init();
  void BuildAnnotationText();
};
