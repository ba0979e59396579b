#pragma once

#include "QVTKWidget.h"

#include <QColor>
#include <QPoint>

#include <vtkSmartPointer.h>

class vtkCamera;
class vtkLightKit;
class vtkProp;
class vtkPropCollection;
class vtkRenderer;
class vtkRenderWindow;

// The render widget set up for the viewer: one main renderer lit by a light kit, stereo (VTK's kinds
// and a side-by-side pair of our own on a second renderer), anti-aliasing, picking, background, and
// export of the view as an image or a VRML scene. The 3-D view derives from it.
class RenderWindow : public QVTKWidget
{
  Q_OBJECT

public:
  explicit RenderWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~RenderWindow() override;

  // Renders the window unless rendering is switched off; not virtual, for subclasses that replace
  // Render() and still need the plain step.
  void RenderSelf();

  vtkCamera* GetCamera();
  void SetCamera(vtkCamera* camera);
  // Dollies the active camera; no render.
  void Zoom(double factor);

  QColor GetBackgroundColor() const;

  // User values 0 to 1 (see SetKeyLightIntensity).
  double GetKeyLightIntensity() const;
  double GetHeadLightIntensity() const;
  double GetFillLightIntensity() const;
  double GetBackLightIntensity() const;

  bool GetAntialiasing() const;
  bool GetStereoRender();
  int GetStereoPairAngle() const { return m_nStereoPairAngle; }

  // Appends the main renderer's visible props, in the renderer's order.
  void GetVisibleProps(vtkPropCollection* props);
  // The prop under a widget point among props (all of the main renderer's when null), with the
  // picked world position in pos when given; null when nothing is hit or in stereo rendering.
  vtkProp* PickObject(const QPoint& pt, vtkPropCollection* props = nullptr, double* pos = nullptr);

  // Writes the view by the lower-cased suffix: "wrl" a VRML scene, "jpg"/"jpeg", "bmp", "ps",
  // "tif"/"tiff", anything else PNG (".png" appended unless the suffix is "png"); images at an integer
  // magnification, anti-aliased when asked or when anti-aliasing is on. False when nothing or not
  // all was written (an unwritable path, a magnification below 1, a view without a usable OpenGL
  // context).
  bool SaveImage(const QString& path, bool antialias, int magnification);
  // Whether the view can be rendered into an image: a valid OpenGL context and a non-empty size.
  bool CanCaptureImage();

  // Probe: whether the window renders a translucent scene with depth peeling; restores every
  // setting it touches.
  static bool IsDepthPeelingSupported(vtkRenderWindow* window, vtkRenderer* renderer, bool offScreen);

signals:
  void RenderTriggeredByWheel();
  // Press and release at the same pixel (a click rather than a drag); emitted before VTK sees the release.
  void MouseReleasedWithoutMove(QMouseEvent* event);
  void BackgroundColorChanged(const QColor& color);
  void PropsUpdated();
  void KeyLightIntensityChanged(double value);
  void FillLightIntensityChanged(double value);
  void HeadLightIntensityChanged(double value);
  void BackLightIntensityChanged(double value);

public slots:
  virtual void Render();
  virtual void ResetCameraClippingRange();
  virtual void UpdateProps();

  // No render: callers that want the colour on screen render themselves.
  void SetBackgroundColor(const QColor& qc);
  void SetAntialiasing(int n, bool redraw = true);
  void SetAntialiasing(bool b, bool redraw = true);
  void CopyToClipboard();
  void EnableInteractor(bool bEnable);
  void SetStereoRender(bool bOn);
  void StereoRenderOff();
  void SetStereoTypeToAnaglyph();
  void SetStereoTypeToRedBlue();
  void SetStereoTypeToInterlaced();
  void SetStereoTypeToDresden();
  // Needs a quad-buffered window; without one the view stays mono.
  void SetStereoTypeToCrystalEyes();
  void SetStereoTypeToLeftRight(bool b = true);
  void SetStereoPairAngle(int nAngle);
  // Key light intensity 1.6 v + 0.2; head, fill and back as the key light's ratio 1 / (0.99 v + 0.01).
  void SetKeyLightIntensity(double d, bool redraw = true);
  void SetFillLightIntensity(double d, bool redraw = true);
  void SetHeadLightIntensity(double d, bool redraw = true);
  void SetBackLightIntensity(double d, bool redraw = true);
  // The four setters without redraw, then one render.
  void SetLightIntensity(double key, double head, double fill, double back);
  void SetLightToDefault();
  void EmitRenderTriggeredByInteractor();
  void Refresh();

private slots:
  void UpdateRenderer2();
  void UpdateCamera2();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  // Keys never reach VTK's style (its keys would switch to wireframe, stereo, fly-to, ...): they go on
  // to the parent widgets and the window's shortcuts. Releases still reach VTK.
  void keyPressEvent(QKeyEvent* event) override;

  void SetStereoType(int type);

  vtkSmartPointer<vtkRenderer> m_renderer;
  // Only while side-by-side stereo is on.
  vtkSmartPointer<vtkRenderer> m_renderer2;
  vtkSmartPointer<vtkLightKit> m_lightKit;
  int m_nStereoPairAngle = -3;
  QPoint m_ptPress;
  // Cleared by the 3-D view while a scene loads; gates Render() and RenderSelf() only.
  bool m_bEnableRender = true;

private:
  QMetaObject::Connection m_connPropsToRenderer2;
  QMetaObject::Connection m_connCameraToRenderer2;
};
