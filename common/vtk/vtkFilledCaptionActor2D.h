#pragma once

// A caption anchored to a point in the 3-D scene, like vtkCaptionActor2D, drawn in a box filled grey
// and outlined white, with the text on top. The box spans the actor's position (display offset from
// the attachment point) to its second position; the optional leader runs from the box to the point.

#include <vtkActor.h>
#include <vtkActor2D.h>
#include <vtkAppendPolyData.h>
#include <vtkCoordinate.h>
#include <vtkGlyph3D.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataMapper2D.h>
#include <vtkTextActor.h>

class vtkTextProperty;

class vtkFilledCaptionActor2D : public vtkActor2D
{
public:
  vtkTypeMacro(vtkFilledCaptionActor2D, vtkActor2D);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  static vtkFilledCaptionActor2D* New();

  vtkSetStringMacro(Caption);
  vtkGetStringMacro(Caption);

  // The point the caption belongs to, in world coordinates.
  vtkWorldCoordinateMacro(AttachmentPoint);

  vtkSetMacro(Border, int);
  vtkGetMacro(Border, int);
  vtkBooleanMacro(Border, int);

  vtkSetMacro(Leader, int);
  vtkGetMacro(Leader, int);
  vtkBooleanMacro(Leader, int);

  vtkSetMacro(ThreeDimensionalLeader, int);
  vtkGetMacro(ThreeDimensionalLeader, int);
  vtkBooleanMacro(ThreeDimensionalLeader, int);

  // Optional glyph at the leader's head.
  virtual void SetLeaderGlyph(vtkPolyData* glyph);
  vtkGetObjectMacro(LeaderGlyph, vtkPolyData);

  // Glyph size as a fraction of the viewport diagonal, and its limit in pixels.
  vtkSetClampMacro(LeaderGlyphSize, double, 0.0, 0.1);
  vtkGetMacro(LeaderGlyphSize, double);
  vtkSetClampMacro(MaximumLeaderGlyphSize, int, 1, 1000);
  vtkGetMacro(MaximumLeaderGlyphSize, int);

  // Pixels between the box and the text.
  vtkSetClampMacro(Padding, int, 0, 50);
  vtkGetMacro(Padding, int);

  virtual void SetCaptionTextProperty(vtkTextProperty* p);
  vtkGetObjectMacro(CaptionTextProperty, vtkTextProperty);

  // Takes the settings of another filled caption actor, sharing its caption text property.
  void ShallowCopy(vtkProp* prop) override;

  void ReleaseGraphicsResources(vtkWindow* window) override;
  int RenderOpaqueGeometry(vtkViewport* viewport) override;
  int RenderTranslucentPolygonalGeometry(vtkViewport*) override { return 0; }
  int RenderOverlay(vtkViewport* viewport) override;
  vtkTypeBool HasTranslucentPolygonalGeometry() override { return 0; }

protected:
  vtkFilledCaptionActor2D();
  ~vtkFilledCaptionActor2D() override;

  vtkNew<vtkCoordinate> AttachmentPointCoordinate;
  char* Caption;
  int Border;
  int Leader;
  int ThreeDimensionalLeader;
  double LeaderGlyphSize;
  int MaximumLeaderGlyphSize;
  vtkPolyData* LeaderGlyph;
  int Padding;

private:
  vtkFilledCaptionActor2D(const vtkFilledCaptionActor2D&) = delete;
  void operator=(const vtkFilledCaptionActor2D&) = delete;

  // Fill and outline in the box colours, then the leader, then the text; adds up what was drawn.
  template <typename Pass> int RenderParts(vtkViewport* viewport, Pass pass);

  vtkNew<vtkTextActor> TextActor;
  vtkTextProperty* CaptionTextProperty;

  vtkNew<vtkPolyData> BorderPolyData;
  vtkNew<vtkPolyDataMapper2D> BorderMapper;
  vtkNew<vtkActor2D> BorderActor;

  vtkNew<vtkPolyData> FillPolyData;
  vtkNew<vtkPolyDataMapper2D> FillMapper;
  vtkNew<vtkActor2D> FillActor;

  vtkNew<vtkPolyData> HeadPolyData;
  vtkNew<vtkGlyph3D> HeadGlyph;
  vtkNew<vtkPolyData> LeaderPolyData;
  vtkNew<vtkAppendPolyData> AppendLeader;

  vtkNew<vtkCoordinate> MapperCoordinate2D;
  vtkNew<vtkPolyDataMapper2D> LeaderMapper2D;
  vtkNew<vtkActor2D> LeaderActor2D;

  vtkNew<vtkPolyDataMapper> LeaderMapper3D;
  vtkNew<vtkActor> LeaderActor3D;
};
