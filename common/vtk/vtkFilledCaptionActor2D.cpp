/*
 * Draws a caption as a filled, outlined text box with a leader running to an attachment point in
 * the scene. The constructor builds a small pipeline per part with placeholder points;
 * RenderOpaqueGeometry works out the positions for the current viewport, writes them into those
 * points, selects the leader's input and draws. RenderOverlay draws the same parts without
 * recomputing anything, so it depends on an opaque pass having run first for that viewport. Box
 * and text use display pixels, while the leader is kept in world coordinates so that either a 2D
 * or a 3D actor can show it.
 */
#include "vtkFilledCaptionActor2D.h"

#include <vtkActor.h>
#include <vtkAppendPolyData.h>
#include <vtkCellArray.h>
#include <vtkDoubleArray.h>
#include <vtkGlyph3D.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataMapper2D.h>
#include <vtkProperty.h>
#include <vtkProperty2D.h>
#include <vtkTextActor.h>
#include <vtkTextProperty.h>
#include <vtkViewport.h>

#include <cfloat>
#include <cmath>

vtkObjectFactoryNewMacro(vtkFilledCaptionActor2D);

// The generated setters take a reference on the new object and release the old one, so both
// pointers must be null or hold a reference before the first call.
vtkCxxSetObjectMacro(vtkFilledCaptionActor2D, LeaderGlyph, vtkPolyData);
vtkCxxSetObjectMacro(vtkFilledCaptionActor2D, CaptionTextProperty, vtkTextProperty);

vtkFilledCaptionActor2D::vtkFilledCaptionActor2D()
{
  this->AttachmentPointCoordinate->SetCoordinateSystemToWorld();
  this->AttachmentPointCoordinate->SetValue(0.0, 0.0, 0.0);

  // The box's lower-left corner is a display offset from the attachment point.
  this->PositionCoordinate->SetCoordinateSystemToDisplay();
  this->PositionCoordinate->SetReferenceCoordinate(this->AttachmentPointCoordinate);
  this->PositionCoordinate->SetValue(10.0, 10.0);
  // Width and height are fractions of the viewport: on 800 by 600 pixels the default box is 200 by
  // 60.
  this->vtkActor2D::SetWidth(0.25);
  this->vtkActor2D::SetHeight(0.10);

  // The actor draws through its parts; its own mapper stays empty.
  vtkNew<vtkPolyDataMapper2D> ownMapper;
  this->SetMapper(ownMapper);

  this->Caption = nullptr;
  this->Border = 1;
  this->Leader = 1;
  this->ThreeDimensionalLeader = 1;
  // A fraction of the viewport diagonal, while the limit below is in pixels. At 800 by 600 the
  // diagonal is 1000, so 0.025 asks for 25 pixels and the limit cuts that to 20.
  this->LeaderGlyphSize = 0.025;
  this->MaximumLeaderGlyphSize = 20;
  this->LeaderGlyph = nullptr;
  this->Padding = 3;

  this->TextActor->GetPositionCoordinate()->SetCoordinateSystemToDisplay();
  // An actor's second position is relative to its first by default. The references are cleared
  // because RenderOpaqueGeometry supplies absolute display positions for both.
  this->TextActor->GetPositionCoordinate()->SetReferenceCoordinate(nullptr);
  this->TextActor->GetPosition2Coordinate()->SetCoordinateSystemToDisplay();
  this->TextActor->GetPosition2Coordinate()->SetReferenceCoordinate(nullptr);
  this->TextActor->SetTextScaleModeToViewport();

  this->CaptionTextProperty = vtkTextProperty::New();
  this->CaptionTextProperty->SetBold(1);
  this->CaptionTextProperty->SetItalic(1);
  this->CaptionTextProperty->SetShadow(0);
  this->CaptionTextProperty->SetFontFamilyToArial();
  this->CaptionTextProperty->SetJustificationToLeft();
  this->CaptionTextProperty->SetVerticalJustificationToCentered();
  this->TextActor->SetTextProperty(this->CaptionTextProperty);

  // Outline: one closed loop over the four box corners.
  vtkNew<vtkPoints> corners;
  corners->SetNumberOfPoints(4);
  for (int i = 0; i < 4; i++)
    corners->SetPoint(i, 0, 0, 0);
  this->BorderPolyData->SetPoints(corners);
  vtkNew<vtkCellArray> border;
  // The fifth id repeats corner 0, since a polyline does not close by itself.
  border->InsertNextCell(5);
  for (vtkIdType id : {0, 1, 2, 3, 0})
    border->InsertCellPoint(id);
  this->BorderPolyData->SetLines(border);
  this->BorderMapper->SetInputData(this->BorderPolyData);
  this->BorderActor->SetMapper(this->BorderMapper);

  // Fill: a polygon over the same corners.
  this->FillPolyData->SetPoints(this->BorderPolyData->GetPoints());
  vtkNew<vtkCellArray> fill;
  fill->InsertNextCell(5);
  for (vtkIdType id : {0, 1, 2, 3, 0})
    fill->InsertCellPoint(id);
  this->FillPolyData->SetPolys(fill);
  this->FillMapper->SetInputData(this->FillPolyData);
  this->FillActor->SetMapper(this->FillMapper);

  // Leader line from the attachment point to the box.
  vtkNew<vtkPoints> ends;
  ends->SetNumberOfPoints(2);
  ends->SetPoint(0, 0, 0, 0);
  ends->SetPoint(1, 0, 0, 0);
  this->LeaderPolyData->SetPoints(ends);
  vtkNew<vtkCellArray> leader;
  leader->InsertNextCell(2);
  leader->InsertCellPoint(0);
  leader->InsertCellPoint(1);
  this->LeaderPolyData->SetLines(leader);

  // Leader head: one point with the leader's direction, glyphed when a glyph is set.
  vtkNew<vtkPoints> head;
  head->SetNumberOfPoints(1);
  head->SetPoint(0, 0, 0, 0);
  this->HeadPolyData->SetPoints(head);
  // The glyph filter turns the glyph along this vector; (1, 0, 0) only stands until a render with
  // the leader on replaces it.
  vtkNew<vtkDoubleArray> vecs;
  vecs->SetNumberOfComponents(3);
  vecs->SetNumberOfTuples(1);
  vecs->SetTuple3(0, 1, 0, 0);
  this->HeadPolyData->GetPointData()->SetVectors(vecs);

  this->HeadGlyph->SetInputData(this->HeadPolyData);
  // Without data scaling the vector's length has no influence, so the scale factor alone sets the
  // size of the head.
  this->HeadGlyph->SetScaleModeToDataScalingOff();
  this->HeadGlyph->SetScaleFactor(0.1);

  // User-managed inputs have fixed slots: the line in 0, the glyph filter's output in 1.
  this->AppendLeader->UserManagedInputsOn();
  this->AppendLeader->SetNumberOfInputs(2);
  this->AppendLeader->SetInputDataByNumber(0, this->LeaderPolyData);
  this->AppendLeader->SetInputConnectionByNumber(1, this->HeadGlyph->GetOutputPort());

  this->MapperCoordinate2D->SetCoordinateSystemToWorld();

  // The leader's points are in world coordinates, which a 2D mapper can project only with this
  // transform; the 3D mapper takes them directly.
  this->LeaderMapper2D->SetTransformCoordinate(this->MapperCoordinate2D);
  this->LeaderActor2D->SetMapper(this->LeaderMapper2D);

  this->LeaderActor3D->SetMapper(this->LeaderMapper3D);
}

vtkFilledCaptionActor2D::~vtkFilledCaptionActor2D()
{
  delete[] this->Caption;
  this->SetLeaderGlyph(nullptr);
  this->SetCaptionTextProperty(nullptr);
}

// The glyph and the text property are shared with the source by reference, so later changes to
// either object show in both actors. A prop of another type gets only the base class copy.
void vtkFilledCaptionActor2D::ShallowCopy(vtkProp* prop)
{
  vtkFilledCaptionActor2D* a = vtkFilledCaptionActor2D::SafeDownCast(prop);
  if (a)
  {
    this->SetCaption(a->GetCaption());
    this->SetAttachmentPoint(a->GetAttachmentPoint());
    this->SetBorder(a->GetBorder());
    this->SetLeader(a->GetLeader());
    this->SetThreeDimensionalLeader(a->GetThreeDimensionalLeader());
    this->SetLeaderGlyph(a->GetLeaderGlyph());
    this->SetLeaderGlyphSize(a->GetLeaderGlyphSize());
    this->SetMaximumLeaderGlyphSize(a->GetMaximumLeaderGlyphSize());
    this->SetPadding(a->GetPadding());
    this->SetCaptionTextProperty(a->GetCaptionTextProperty());
  }
  this->vtkActor2D::ShallowCopy(prop);
}

void vtkFilledCaptionActor2D::ReleaseGraphicsResources(vtkWindow* window)
{
  this->TextActor->ReleaseGraphicsResources(window);
  this->BorderActor->ReleaseGraphicsResources(window);
  this->FillActor->ReleaseGraphicsResources(window);
  this->LeaderActor2D->ReleaseGraphicsResources(window);
  this->LeaderActor3D->ReleaseGraphicsResources(window);
}

// Runs one render pass over the enabled parts and sums what they report. Order matters where they
// overlap: the fill goes first so that it does not cover the outline, and the text goes last.
// Border switches fill and outline together.
template <typename Pass> int vtkFilledCaptionActor2D::RenderParts(vtkViewport* viewport, Pass pass)
{
  int renderedSomething = 0;
  if (this->Border)
  {
    // Fill and outline share the actor's property, so each is given its colour just before it draws.
    this->GetProperty()->SetColor(0.5, 0.5, 0.5);
    renderedSomething += pass(this->FillActor, viewport);
    // The shared property stays white afterwards, so a 2D leader drawn next takes this colour too
    // when the border is on.
    this->GetProperty()->SetColor(1.0, 1.0, 1.0);
    renderedSomething += pass(this->BorderActor, viewport);
  }
  if (this->Leader)
  {
    if (this->ThreeDimensionalLeader)
      renderedSomething += pass(this->LeaderActor3D, viewport);
    else
      renderedSomething += pass(this->LeaderActor2D, viewport);
  }
  renderedSomething += pass(this->TextActor, viewport);
  return renderedSomething;
}

int vtkFilledCaptionActor2D::RenderOverlay(vtkViewport* viewport)
{
  return this->RenderParts(viewport, [](vtkProp* p, vtkViewport* v) { return p->RenderOverlay(v); });
}

int vtkFilledCaptionActor2D::RenderOpaqueGeometry(vtkViewport* viewport)
{
  // Display positions of the attachment point and of the box corners.
  int* x1 = this->AttachmentPointCoordinate->GetComputedDisplayValue(viewport);
  double p1[4] = {double(x1[0]), double(x1[1]), 0.0, 1.0};
  int* x2 = this->PositionCoordinate->GetComputedDisplayValue(viewport);
  double p2[3] = {double(x2[0]), double(x2[1]), 0.0};
  int* x3 = this->Position2Coordinate->GetComputedDisplayValue(viewport);
  double p3[3] = {double(x3[0]), double(x3[1]), 0.0};

  this->TextActor->SetTextProperty(this->CaptionTextProperty);
  // Insets the text on each side: with Padding 3, a box from (110, 110) to (310, 170) leaves the
  // text (113, 113) to (307, 167).
  this->TextActor->GetPositionCoordinate()->SetValue(p2[0] + this->Padding, p2[1] + this->Padding, 0.0);
  this->TextActor->GetPosition2Coordinate()->SetValue(p3[0] - this->Padding, p3[1] - this->Padding, 0.0);

  // The fill refers to the same points object, so one write moves both shapes. Both datasets are
  // still marked modified so that their mappers pick up the change.
  vtkPoints* pts = this->BorderPolyData->GetPoints();
  pts->SetPoint(0, p2[0], p2[1], 0.0);
  pts->SetPoint(1, p3[0], p2[1], 0.0);
  pts->SetPoint(2, p3[0], p3[1], 0.0);
  pts->SetPoint(3, p2[0], p3[1], 0.0);
  pts->Modified();
  this->BorderPolyData->Modified();
  this->FillPolyData->Modified();

  // The leader goes to the box point nearest to the attachment point: a corner or an edge midpoint.
  double minD2 = VTK_DOUBLE_MAX;
  double minPt[3] = {0.0, 0.0, 0.0};
  const double xs[3] = {p2[0], (p2[0] + p3[0]) / 2.0, p3[0]};
  const double ys[3] = {p2[1], (p2[1] + p3[1]) / 2.0, p3[1]};
  // Corners and midpoints in the order of a walk round the box from the lower-left corner.
  const int walk[8][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
  for (const auto& w : walk)
  {
    double pt[3] = {xs[w[0]], ys[w[1]], 0.0};
    double d2 = vtkMath::Distance2BetweenPoints(p1, pt);
    // Strictly less, so a tie keeps the point met first. For a box from (110, 110) to (310, 170),
    // an attachment at (100, 100) picks the lower-left corner with squared distance 200; one at
    // the centre (210, 140) is 900 from both the bottom and the top midpoint, and the bottom one
    // wins.
    if (d2 < minD2)
    {
      minD2 = d2;
      minPt[0] = pt[0];
      minPt[1] = pt[1];
    }
  }

  if (this->Leader)
  {
    double* w1 = this->AttachmentPointCoordinate->GetComputedWorldValue(viewport);
    double attach[3] = {w1[0], w1[1], w1[2]};
    // A display position carries no depth, so the attachment point's view depth is found first and
    // lent to the box end of the leader.
    viewport->SetWorldPoint(attach[0], attach[1], attach[2], 1.0);
    viewport->WorldToView();
    double view[3];
    viewport->GetViewPoint(view);

    // The box point in view coordinates, at the attachment point's depth, back to world.
    double val[3] = {minPt[0], minPt[1], 0.0};
    // Each call converts the values in place, so the four steps must run in this order.
    viewport->DisplayToNormalizedDisplay(val[0], val[1]);
    viewport->NormalizedDisplayToViewport(val[0], val[1]);
    viewport->ViewportToNormalizedViewport(val[0], val[1]);
    viewport->NormalizedViewportToView(val[0], val[1], val[2]);
    val[2] = view[2];
    viewport->SetViewPoint(val);
    viewport->ViewToWorld();
    double w3[4];
    viewport->GetWorldPoint(w3);
    // A perspective view leaves a w other than 1, which has to be divided out to get world
    // coordinates; a zero w is left alone.
    if (w3[3] != 0.0)
      for (int i = 0; i < 3; i++)
        w3[i] /= w3[3];

    vtkPoints* leaderPts = this->LeaderPolyData->GetPoints();
    leaderPts->SetPoint(0, attach);
    leaderPts->SetPoint(1, w3);
    this->HeadPolyData->GetPoints()->SetPoint(0, attach);
    // The vector runs from the box to the attachment point, so the head faces the attached spot.
    this->HeadPolyData->GetPointData()->GetVectors()->SetTuple3(0, attach[0] - w3[0], attach[1] - w3[1],
                                                                attach[2] - w3[2]);
    leaderPts->Modified();
    this->LeaderPolyData->Modified();
    this->HeadPolyData->GetPoints()->Modified();
    this->HeadPolyData->Modified();
  }

  if (this->LeaderGlyph)
  {
    // Glyph scale: the glyph's size in pixels converted to world units at the viewport centre.
    double length = this->LeaderGlyph->GetLength();
    const int* size = viewport->GetSize();
    int numPixels =
        static_cast<int>(this->LeaderGlyphSize * std::sqrt(static_cast<double>(size[0]) * size[0] +
                                                           static_cast<double>(size[1]) * size[1]));
    if (numPixels > this->MaximumLeaderGlyphSize)
      numPixels = this->MaximumLeaderGlyphSize;

    double c1[4], c2[4];
    // Two display points one pixel apart in both x and y are taken back to world; their distance
    // tells how much world space a pixel covers.
    viewport->SetDisplayPoint(size[0] / 2, size[1] / 2, 0);
    viewport->DisplayToWorld();
    viewport->GetWorldPoint(c1);
    if (c1[3] != 0.0)
      for (int i = 0; i < 3; i++)
        c1[i] /= c1[3];
    viewport->SetDisplayPoint(size[0] / 2 + 1, size[1] / 2 + 1, 0);
    viewport->DisplayToWorld();
    viewport->GetWorldPoint(c2);
    if (c2[3] != 0.0)
      for (int i = 0; i < 3; i++)
        c2[i] /= c2[3];

    // The 1.5 makes up for measuring along a pixel diagonal.
    double sf =
        length > 0.0 ? 1.5 * numPixels * std::sqrt(vtkMath::Distance2BetweenPoints(c1, c2)) / length : 0.0;
    this->HeadGlyph->SetSourceData(this->LeaderGlyph);
    this->HeadGlyph->SetScaleFactor(sf);
    // The mappers' input is chosen again on each opaque pass, so setting or clearing LeaderGlyph
    // takes effect at the next one.
    this->LeaderMapper2D->SetInputConnection(this->AppendLeader->GetOutputPort());
    this->LeaderMapper3D->SetInputConnection(this->AppendLeader->GetOutputPort());
    this->AppendLeader->Update();
  }
  else
  {
    this->LeaderMapper2D->SetInputData(this->LeaderPolyData);
    this->LeaderMapper3D->SetInputData(this->LeaderPolyData);
  }

  this->TextActor->SetInput(this->Caption ? this->Caption : "");
  // Fill and outline use this actor's own property object, which is what lets RenderParts recolour
  // them between draws. The 3D leader has a property of another type, so only the colour is
  // copied.
  this->TextActor->SetProperty(this->GetProperty());
  this->BorderActor->SetProperty(this->GetProperty());
  this->FillActor->SetProperty(this->GetProperty());
  this->LeaderActor2D->SetProperty(this->GetProperty());
  this->LeaderActor3D->GetProperty()->SetColor(this->GetProperty()->GetColor());

  return this->RenderParts(viewport, [](vtkProp* p, vtkViewport* v) { return p->RenderOpaqueGeometry(v); });
}

void vtkFilledCaptionActor2D::PrintSelf(ostream& os, vtkIndent indent)
{
  this->Superclass::PrintSelf(os, indent);

  if (this->CaptionTextProperty)
  {
    os << indent << "Caption Text Property:\n";
    this->CaptionTextProperty->PrintSelf(os, indent.GetNextIndent());
  }
  else
  {
    os << indent << "Caption Text Property: (none)\n";
  }
  os << indent << "Caption: ";
  // Streaming a null char pointer is undefined, so an unset caption is printed as a word instead.
  if (this->Caption)
    os << this->Caption << "\n";
  else
    os << "(none)\n";
  os << indent << "Leader: " << (this->Leader ? "On\n" : "Off\n");
  os << indent << "Three Dimensional Leader: " << (this->ThreeDimensionalLeader ? "On\n" : "Off\n");
  os << indent << "Leader Glyph Size: " << this->LeaderGlyphSize << "\n";
  os << indent << "MaximumLeader Glyph Size: " << this->MaximumLeaderGlyphSize << "\n";
  if (this->LeaderGlyph)
    os << indent << "Leader Glyph: (" << this->LeaderGlyph << ")\n";
  else
    os << indent << "Leader Glyph: (none)\n";
  os << indent << "Padding: " << this->Padding << "\n";
  os << indent << "Border: " << (this->Border ? "On\n" : "Off\n");
}
