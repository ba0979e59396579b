/*
 * Drives one VTK render window inside a Qt widget: a main renderer lit by a light kit, an optional
 * second renderer for side-by-side stereo, picking, and export of the view to a file. Most setters
 * change the VTK objects first, then render if asked, then emit a signal. Ordinary drawing ends in
 * RenderSelf(), which a flag can switch off; the image export and the depth-peeling probe render
 * without consulting it. While the second renderer exists it borrows the main one's props and
 * lights and gets a turned copy of its camera, so changes to props must be announced through
 * UpdateProps(). Exports are written beside the target and replace it only once they have been
 * checked.
 */
#include "RenderWindow.h"

#include "FileReplacement.h"
#include "MyVTKUtils.h"
#include "VelumineInteractor.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QOpenGLContext>

#include <vtkActor.h>
#include <vtkBMPWriter.h>
#include <vtkCamera.h>
#include <vtkErrorCode.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageWriter.h>
#include <vtkJPEGWriter.h>
#include <vtkLightKit.h>
#include <vtkNew.h>
#include <vtkObjectFactory.h>
#include <vtkPNGWriter.h>
#include <vtkPostScriptWriter.h>
#include <vtkPropCollection.h>
#include <vtkPropPicker.h>
#include <vtkRenderLargeImage.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>
#include <vtkTIFFReader.h>
#include <vtkTIFFWriter.h>
#include <vtkVRMLExporter.h>

#include <cstdio>
#include <string>

namespace
{

// User light values v in [0, 1] against the light kit's key intensity and key-to-other ratios.
double KeyIntensityFromUser(double v)
{
  // Maps 0 to 0.2 and 1 to 1.8, so the key light never goes fully dark within the user range; the
  // default 0.4 gives 0.84.
  return 1.6 * v + 0.2;
}
double UserFromKeyIntensity(double intensity)
{
  return (intensity - 0.2) / 1.6;
}
// The kit divides the key intensity by this ratio to get the other lights, so a larger v must give
// a smaller ratio: 0 gives 100, 1 gives 1. The 0.01 keeps the divisor above zero at v = 0; v must
// not be negative, as the divisor reaches zero near -0.0101.
double RatioFromUser(double v)
{
  return 1.0 / (0.99 * v + 0.01);
}
double UserFromRatio(double ratio)
{
  // Exact inverse of RatioFromUser() up to rounding: ratio 100 gives 0 and ratio 1 gives 1. A
  // change to the constants in one must be made in the other, or the getters stop returning what
  // was set.
  return (1.0 / ratio - 0.01) / 0.99;
}

// VTK's TIFF writer closes its file only when the whole image went out: after a failed write it keeps it
// open, and the disk space of the removed file, for as long as the program runs.
class ClosingTIFFWriter : public vtkTIFFWriter
{
public:
  static ClosingTIFFWriter* New();
  vtkTypeMacro(ClosingTIFFWriter, vtkTIFFWriter);

  void CloseLeftOpen()
  {
    // A set TIFFPtr means the file is still open. After a complete write the base class has
    // already closed it, and this does nothing.
    if (this->TIFFPtr)
      this->WriteFileTrailer(nullptr, nullptr);
  }
};
vtkStandardNewMacro(ClosingTIFFWriter);

// VTK's PostScript writer titles the document with the name it writes to, which here is the temporary
// file beside the target; the title names the file saved instead.
class TitledPostScriptWriter : public vtkPostScriptWriter
{
public:
  static TitledPostScriptWriter* New();
  vtkTypeMacro(TitledPostScriptWriter, vtkPostScriptWriter);

  void SetTitle(const std::string& title) { m_strTitle = title; }

protected:
  void WriteFileHeader(ostream* file, vtkImageData* data, int wExt[6]) override
  {
    // The base class owns this buffer and frees it later, so the pointer is only lent to the title
    // for the header call and must be put back. Left pointing into m_strTitle, it would be freed
    // as if the writer had allocated it.
    char* const written = this->InternalFileName;
    if (!m_strTitle.empty())
      this->InternalFileName = m_strTitle.data();
    vtkPostScriptWriter::WriteFileHeader(file, data, wExt);
    this->InternalFileName = written;
  }

private:
  std::string m_strTitle;
};
vtkStandardNewMacro(TitledPostScriptWriter);

// Expects a lower-cased suffix without its dot. Unknown and empty suffixes fall through to PNG,
// which is why SaveImage() tests the writer's class before it settles the file name.
vtkSmartPointer<vtkImageWriter> WriterForSuffix(const QString& suffix)
{
  if (suffix == "jpg" || suffix == "jpeg")
    return vtkSmartPointer<vtkJPEGWriter>::New();
  if (suffix == "bmp")
    return vtkSmartPointer<vtkBMPWriter>::New();
  if (suffix == "ps")
    return vtkSmartPointer<TitledPostScriptWriter>::New();
  if (suffix == "tif" || suffix == "tiff")
    return vtkSmartPointer<ClosingTIFFWriter>::New();
  return vtkSmartPointer<vtkPNGWriter>::New();
}

// Catches a writer that reports no error yet leaves no file or an empty one.
bool IsNonEmptyFile(const QString& path)
{
  QFileInfo info(path);
  return info.isFile() && info.size() > 0;
}

} // namespace

RenderWindow::RenderWindow(QWidget* parent, Qt::WindowFlags flags) : QVTKWidget(parent, flags)
{
  m_renderer = vtkSmartPointer<vtkRenderer>::New();
  GetRenderWindow()->AddRenderer(m_renderer);
  // Anti-aliasing is ours to switch (FXAA); the window itself renders without multisampling.
  GetRenderWindow()->SetMultiSamples(0);
  m_lightKit = vtkSmartPointer<vtkLightKit>::New();
  m_lightKit->AddLightsToRenderer(m_renderer);
  // Uses the setters without redraw, so nothing is rendered while the widget is still being built.
  SetLightToDefault();
}

RenderWindow::~RenderWindow() = default;

void RenderWindow::Render()
{
  RenderSelf();
}

void RenderWindow::RenderSelf()
{
  // The flag is tested here, so callers may ask for a render at any time; a request made while it
  // is off is dropped, not queued.
  if (m_bEnableRender)
    GetRenderWindow()->Render();
}

void RenderWindow::Refresh()
{
  Render();
}

void RenderWindow::ResetCameraClippingRange()
{
  m_renderer->ResetCameraClippingRange();
}

void RenderWindow::UpdateProps()
{
  // The clipping range comes first, so that slots of PropsUpdated, such as UpdateRenderer2() in
  // side-by-side stereo, already find the main camera fitted to the new props.
  ResetCameraClippingRange();
  emit PropsUpdated();
}

vtkCamera* RenderWindow::GetCamera()
{
  return m_renderer->GetActiveCamera();
}

void RenderWindow::SetCamera(vtkCamera* camera)
{
  // Does not render or update the second renderer; its camera follows at the next UpdateCamera2().
  m_renderer->SetActiveCamera(camera);
}

void RenderWindow::Zoom(double factor)
{
  // Divides the distance to the focal point by factor: from 500, a factor of 1.25 moves the camera
  // to 400. Under parallel projection this does not change the apparent size, which depends on the
  // parallel scale.
  m_renderer->GetActiveCamera()->Dolly(factor);
}

QColor RenderWindow::GetBackgroundColor() const
{
  double rgb[3];
  m_renderer->GetBackground(rgb);
  return QColor::fromRgbF(rgb[0], rgb[1], rgb[2]);
}

void RenderWindow::SetBackgroundColor(const QColor& qc)
{
  // An invalid colour (an unreadable stored one) has zero components: black.
  m_renderer->SetBackground(qc.redF(), qc.greenF(), qc.blueF());
  if (m_renderer2)
    m_renderer2->SetBackground(qc.redF(), qc.greenF(), qc.blueF());
  emit BackgroundColorChanged(qc);
}

double RenderWindow::GetKeyLightIntensity() const
{
  return UserFromKeyIntensity(m_lightKit->GetKeyLightIntensity());
}

double RenderWindow::GetHeadLightIntensity() const
{
  return UserFromRatio(m_lightKit->GetKeyToHeadRatio());
}

double RenderWindow::GetFillLightIntensity() const
{
  return UserFromRatio(m_lightKit->GetKeyToFillRatio());
}

double RenderWindow::GetBackLightIntensity() const
{
  return UserFromRatio(m_lightKit->GetKeyToBackRatio());
}

void RenderWindow::SetKeyLightIntensity(double d, bool redraw)
{
  // The other three lights are stored as ratios to this one, so changing it also scales them. The
  // signal carries the user value as passed, not the converted intensity.
  m_lightKit->SetKeyLightIntensity(KeyIntensityFromUser(d));
  if (redraw)
    Render();
  emit KeyLightIntensityChanged(d);
}

void RenderWindow::SetHeadLightIntensity(double d, bool redraw)
{
  m_lightKit->SetKeyToHeadRatio(RatioFromUser(d));
  if (redraw)
    Render();
  emit HeadLightIntensityChanged(d);
}

void RenderWindow::SetFillLightIntensity(double d, bool redraw)
{
  m_lightKit->SetKeyToFillRatio(RatioFromUser(d));
  if (redraw)
    Render();
  emit FillLightIntensityChanged(d);
}

void RenderWindow::SetBackLightIntensity(double d, bool redraw)
{
  m_lightKit->SetKeyToBackRatio(RatioFromUser(d));
  if (redraw)
    Render();
  emit BackLightIntensityChanged(d);
}

void RenderWindow::SetLightIntensity(double key, double head, double fill, double back)
{
  SetKeyLightIntensity(key, false);
  SetHeadLightIntensity(head, false);
  SetFillLightIntensity(fill, false);
  SetBackLightIntensity(back, false);
  Render();
}

void RenderWindow::SetLightToDefault()
{
  // With these values the key is 0.84, and the others are that times 0.99 v + 0.01: head about
  // 0.258, fill about 0.216, back about 0.175.
  SetKeyLightIntensity(0.4, false);
  SetHeadLightIntensity(0.3, false);
  SetFillLightIntensity(0.25, false);
  SetBackLightIntensity(0.2, false);
}

bool RenderWindow::GetAntialiasing() const
{
  return m_renderer->GetUseFXAA();
}

void RenderWindow::SetAntialiasing(int n, bool redraw)
{
  // FXAA is either on or off, so any count from 1 up means on. The second renderer gets the same
  // setting to keep both halves of the pair alike.
  m_renderer->SetUseFXAA(n >= 1);
  if (m_renderer2)
    m_renderer2->SetUseFXAA(n >= 1);
  if (redraw)
    Render();
}

void RenderWindow::SetAntialiasing(bool b, bool redraw)
{
  SetAntialiasing(b ? 1 : 0, redraw);
}

void RenderWindow::EnableInteractor(bool bEnable)
{
  vtkRenderWindowInteractor* interactor = GetRenderWindow()->GetInteractor();
  if (!interactor)
    return;
  if (bEnable)
    interactor->Enable();
  else
    interactor->Disable();
}

bool RenderWindow::GetStereoRender()
{
  return GetRenderWindow()->GetStereoRender();
}

void RenderWindow::SetStereoRender(bool bOn)
{
  vtkRenderWindow* window = GetRenderWindow();
  if (bOn && window->GetStereoType() == VTK_STEREO_CRYSTAL_EYES && !window->GetStereoCapableWindow())
  {
    // No quad-buffered context: VTK would refuse with a warning on every call; stay mono quietly.
    qDebug() << "RenderWindow::SetStereoRender(): no stereo-capable window for crystal eyes, view stays mono";
    bOn = false;
  }
  window->SetStereoRender(bOn);
  Render();
}

void RenderWindow::StereoRenderOff()
{
  SetStereoRender(false);
}

void RenderWindow::SetStereoType(int type)
{
  // The type must be set before stereo is switched on, because SetStereoRender() looks at the
  // current type to decide whether the window can show it.
  GetRenderWindow()->SetStereoType(type);
  SetStereoRender(true);
}

void RenderWindow::SetStereoTypeToAnaglyph()
{
  // Set ahead of the type, since SetStereoType() already renders.
  GetRenderWindow()->SetAnaglyphColorSaturation(0.6f);
  SetStereoType(VTK_STEREO_ANAGLYPH);
}

void RenderWindow::SetStereoTypeToRedBlue()
{
  SetStereoType(VTK_STEREO_RED_BLUE);
}

void RenderWindow::SetStereoTypeToInterlaced()
{
  SetStereoType(VTK_STEREO_INTERLACED);
}

void RenderWindow::SetStereoTypeToDresden()
{
  SetStereoType(VTK_STEREO_DRESDEN);
}

void RenderWindow::SetStereoTypeToCrystalEyes()
{
  SetStereoType(VTK_STEREO_CRYSTAL_EYES);
}

// Switching on splits the window into two halves, the main renderer on the left and a second one
// on the right whose camera is turned by the pair angle. Switching off drops the second renderer
// and gives the main one the whole window again.
void RenderWindow::SetStereoTypeToLeftRight(bool b)
{
  vtkRenderWindow* window = GetRenderWindow();
  if (b)
  {
    if (!m_renderer2)
    {
      m_renderer2 = vtkSmartPointer<vtkRenderer>::New();
      m_renderer2->SetLayer(0);
      // The same light objects serve both renderers, so later intensity changes reach both halves
      // without further work.
      m_lightKit->AddLightsToRenderer(m_renderer2);
    }
    m_renderer->SetViewport(0, 0, 0.5, 1);
    m_renderer2->SetViewport(0.5, 0, 1, 1);
    m_renderer2->InteractiveOff();
    m_renderer2->SetBackground(m_renderer->GetBackground());
    m_renderer2->SetUseFXAA(m_renderer->GetUseFXAA());
    // Switching on twice reuses the renderer, which must not be added to the window again.
    if (!window->HasRenderer(m_renderer2))
      window->AddRenderer(m_renderer2);
    UpdateRenderer2();
    // The depth effect comes from the two cameras, not from VTK's eye pairs. This type makes VTK
    // draw a single eye's pass over the window, while the stereo flag stays on, which also makes
    // PickObject() return null.
    window->SetStereoTypeToRight();
    SetStereoRender(true);
    // Dropping earlier connections first keeps a repeated switch-on from connecting the slots
    // twice. On the first call the handles are empty and disconnecting them does nothing.
    disconnect(m_connPropsToRenderer2);
    disconnect(m_connCameraToRenderer2);
    m_connPropsToRenderer2 = connect(this, &RenderWindow::PropsUpdated, this, &RenderWindow::UpdateRenderer2);
    m_connCameraToRenderer2 =
        connect(this, &QVTKWidget::RenderTriggeredByInteractor, this, &RenderWindow::UpdateCamera2);
  }
  else
  {
    disconnect(m_connPropsToRenderer2);
    disconnect(m_connCameraToRenderer2);
    if (m_renderer2)
    {
      window->RemoveRenderer(m_renderer2);
      window->SetStereoTypeToInterlaced();
      m_renderer2 = nullptr;
    }
    m_renderer->SetViewport(0, 0, 1, 1);
    Render();
  }
}

void RenderWindow::SetStereoPairAngle(int nAngle)
{
  if (nAngle == m_nStereoPairAngle)
    return;
  m_nStereoPairAngle = nAngle;
  // Without a second renderer the angle is only stored; it takes effect when the side-by-side pair
  // is switched on.
  if (m_renderer2)
  {
    UpdateCamera2();
    Render();
  }
}

void RenderWindow::UpdateRenderer2()
{
  if (!m_renderer2)
    return;
  // Rebuilds the list from scratch, so props removed from the main renderer vanish here too. The
  // props are shared, not copied: a change to a prop's colour or visibility shows in both halves
  // without this call.
  m_renderer2->RemoveAllViewProps();
  vtkPropCollection* props = m_renderer->GetViewProps();
  vtkCollectionSimpleIterator it;
  props->InitTraversal(it);
  while (vtkProp* prop = props->GetNextProp(it))
    m_renderer2->AddViewProp(prop);
  UpdateCamera2();
}

void RenderWindow::UpdateCamera2()
{
  if (!m_renderer2)
    return;
  vtkCamera* camera2 = m_renderer2->GetActiveCamera();
  MyVTKUtils::CopyCamera(m_renderer->GetActiveCamera(), camera2);
  // Turned from a fresh copy each time, so the angle does not add up over calls. In degrees: the
  // initial -3 swings the camera 3 degrees about the view-up axis through the focal point.
  camera2->Azimuth(m_nStereoPairAngle);
  m_renderer2->ResetCameraClippingRange();
  // A VTK 9 window cannot draw one of its renderers alone; the whole window is redrawn.
  RenderSelf();
}

void RenderWindow::GetVisibleProps(vtkPropCollection* props)
{
  if (!props)
    return;
  vtkPropCollection* all = m_renderer->GetViewProps();
  vtkCollectionSimpleIterator it;
  all->InitTraversal(it);
  while (vtkProp* prop = all->GetNextProp(it))
    if (prop->GetVisibility())
      props->AddItem(prop);
}

vtkProp* RenderWindow::PickObject(const QPoint& pt, vtkPropCollection* props, double* pos)
{
  if (GetStereoRender())
    return nullptr;
  // The hardware picker draws every candidate itself: an actor without a mapper (an object's name
  // label before it has a name) would be drawn through a null mapper.
  vtkPropCollection* given = props ? props : m_renderer->GetViewProps();
  vtkNew<vtkPropCollection> candidates;
  vtkCollectionSimpleIterator it;
  given->InitTraversal(it);
  while (vtkProp* prop = given->GetNextProp(it))
  {
    vtkActor* actor = vtkActor::SafeDownCast(prop);
    if (!actor || actor->GetMapper())
      candidates->AddItem(prop);
  }
  const double ratio = effectiveDevicePixelRatio();
  vtkNew<vtkPropPicker> picker;
  // Qt counts logical pixels from the top, VTK device pixels from the bottom. In a widget 400 high
  // at ratio 2, y = 100 becomes (400 - 100) * 2 = 600. On a miss pos is left as it was.
  if (!picker->PickProp(pt.x() * ratio, (height() - pt.y()) * ratio, m_renderer, candidates))
    return nullptr;
  if (pos)
    picker->GetPickPosition(pos);
  return picker->GetViewProp();
}

void RenderWindow::CopyToClipboard()
{
  QApplication::clipboard()->setImage(grabFramebuffer());
}

void RenderWindow::EmitRenderTriggeredByInteractor()
{
  emit RenderTriggeredByInteractor();
}

bool RenderWindow::SaveImage(const QString& path, bool antialias, int magnification)
{
  const QString suffix = QFileInfo(path).suffix().toLower();
  // Handled before the magnification and context checks, which concern images only; a scene export
  // ignores both the magnification and the antialias arguments.
  if (suffix == "wrl")
  {
    // Beside the file it replaces until whole: a failed export keeps the old scene.
    FileReplacement replacement;
    if (!replacement.Begin(QFile::encodeName(path).toStdString()))
    {
      qDebug() << "RenderWindow::SaveImage(): cannot create a file beside" << path;
      return false;
    }
    // Through our own file handle: the exporter reports an unopenable file only to VTK's error output.
    FILE* file = std::fopen(replacement.Path().c_str(), "w");
    if (!file)
    {
      qDebug() << "RenderWindow::SaveImage(): cannot open" << path;
      return false;
    }
    vtkNew<vtkVRMLExporter> exporter;
    exporter->SetRenderWindow(GetRenderWindow());
    exporter->SetFilePointer(file);
    exporter->Write();
    const bool bWriteOk = !std::ferror(file);
    // Closing flushes the buffered tail, so a full disk may show up only here. Both results are
    // taken into variables first, so the file is closed even after a write error, and before
    // Commit().
    const bool bCloseOk = std::fclose(file) == 0;
    return bWriteOk && bCloseOk && IsNonEmptyFile(QFile::decodeName(replacement.Path().c_str())) &&
           replacement.Commit();
  }

  if (magnification < 1)
  {
    qDebug() << "RenderWindow::SaveImage(): magnification" << magnification << "is below 1";
    return false;
  }
  if (!CanCaptureImage())
  {
    qDebug() << "RenderWindow::SaveImage(): the view has no usable OpenGL context";
    return false;
  }
  // The name can differ from path: "scan.tga" and "scan" are saved as "scan.tga.png" and
  // "scan.png", while "scan.PNG" stays as it is because the suffix was lower-cased.
  QString filename = path;
  vtkSmartPointer<vtkImageWriter> writer = WriterForSuffix(suffix);
  if (writer->IsA("vtkPNGWriter") && suffix != "png")
    filename += ".png";
  // Beside the file it replaces until whole: a failed write keeps the old image (VTK's writers delete
  // what they wrote when the disk is full, and so would delete the old one).
  FileReplacement replacement;
  if (!replacement.Begin(QFile::encodeName(filename).toStdString()))
  {
    qDebug() << "RenderWindow::SaveImage(): cannot create a file beside" << filename;
    return false;
  }

  const bool bAntialiasing = GetAntialiasing();
  if (antialias)
    SetAntialiasing(true, false);
  vtkNew<vtkRenderLargeImage> image;
  image->SetInput(m_renderer);
  // Multiplies the window size: an 800 by 600 view at magnification 2 gives 1600 by 1200 pixels.
  image->SetMagnification(magnification);
  writer->SetInputConnection(image->GetOutputPort());
  writer->SetFileName(replacement.Path().c_str());
  if (TitledPostScriptWriter* postScript = TitledPostScriptWriter::SafeDownCast(writer))
    postScript->SetTitle(QFile::encodeName(filename).toStdString());
  writer->Write();
  // Write() is what pulls the image through the pipeline and renders it, so the setting may be
  // restored only after it. No redraw is asked for.
  SetAntialiasing(bAntialiasing, false);

  bool bWritten = writer->GetErrorCode() == vtkErrorCode::NoError &&
                  IsNonEmptyFile(QFile::decodeName(replacement.Path().c_str()));
  if (ClosingTIFFWriter* tiff = ClosingTIFFWriter::SafeDownCast(writer))
  {
    tiff->CloseLeftOpen();
    // The end of a TIFF file (its last strip and the directory after it) is written as it is closed,
    // unchecked: a file cut there has no directory that can be read back.
    bWritten = bWritten && vtkNew<vtkTIFFReader>()->CanReadFile(replacement.Path().c_str()) != 0;
  }
  // Commit() is reached only when each check passed, so a failed write does not replace the
  // target.
  if (!bWritten || !replacement.Commit())
  {
    qDebug() << "RenderWindow::SaveImage(): writing" << filename << "failed";
    return false;
  }
  return true;
}

bool RenderWindow::CanCaptureImage()
{
  // Without a context (a platform without OpenGL, a view never shown) VTK cannot render, and its
  // large-image renderer divides by the window size, which is then 0.
  const QOpenGLContext* ctx = context();
  const int* size = GetRenderWindow()->GetSize();
  return isValid() && ctx && ctx->isValid() && size[0] > 0 && size[1] > 0;
}

// Renders once with the settings depth peeling needs, alpha bit planes and no multisampling, and
// asks the renderer whether it was used. The scene must hold translucent geometry, as the answer
// describes the last translucent pass.
bool RenderWindow::IsDepthPeelingSupported(vtkRenderWindow* window, vtkRenderer* renderer, bool offScreen)
{
  if (!window || !renderer)
    return false;
  const vtkTypeBool savedOffScreen = window->GetOffScreenRendering();
  const vtkTypeBool savedAlpha = window->GetAlphaBitPlanes();
  const int savedSamples = window->GetMultiSamples();
  const vtkTypeBool savedPeeling = renderer->GetUseDepthPeeling();
  const int savedPeels = renderer->GetMaximumNumberOfPeels();
  const double savedRatio = renderer->GetOcclusionRatio();

  window->SetOffScreenRendering(offScreen);
  window->SetAlphaBitPlanes(1);
  window->SetMultiSamples(0);
  renderer->SetUseDepthPeeling(1);
  renderer->SetMaximumNumberOfPeels(100);
  // Peeling stops after 100 layers or once a layer changes no more than a tenth of the pixels,
  // which bounds the cost of the probe.
  renderer->SetOcclusionRatio(0.1);
  window->Render();
  // Read before the settings are restored. No render follows the restore, so the caller redraws if
  // the probe's frame must not stay.
  const bool bSupported = renderer->GetLastRenderingUsedDepthPeeling();

  window->SetOffScreenRendering(savedOffScreen);
  window->SetAlphaBitPlanes(savedAlpha);
  window->SetMultiSamples(savedSamples);
  renderer->SetUseDepthPeeling(savedPeeling);
  renderer->SetMaximumNumberOfPeels(savedPeels);
  renderer->SetOcclusionRatio(savedRatio);
  return bSupported;
}

void RenderWindow::mousePressEvent(QMouseEvent* event)
{
  // Remembered for mouseReleaseEvent(), which compares exact positions: moving by a single pixel
  // makes it a drag, while a drag that returns to its start counts as a click.
  m_ptPress = event->pos();
  QVTKWidget::mousePressEvent(event);
}

void RenderWindow::mouseReleaseEvent(QMouseEvent* event)
{
  if (event->pos() == m_ptPress)
    emit MouseReleasedWithoutMove(event);
  QVTKWidget::mouseReleaseEvent(event);
}

void RenderWindow::wheelEvent(QWheelEvent* event)
{
  // The base class goes first, so listeners of the signal run after the wheel has been handled.
  QVTKWidget::wheelEvent(event);
  emit RenderTriggeredByWheel();
}

void RenderWindow::keyPressEvent(QKeyEvent* event)
{
  // Calls QWidget's handler rather than QVTKWidget's; it leaves the event ignored, which is what
  // makes Qt pass the key on to the parent.
  QWidget::keyPressEvent(event);
}
