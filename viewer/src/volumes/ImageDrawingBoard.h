#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class ImageData;
class QMenu;
class ROI;
class TrackView;

// One 2-D view of the volume data on one axis (0 sagittal, 1 coronal, 2 axial) on the track volume's grid.
// It shows the 3-D view's current image with its window and level, the voxel ROIs blended over it, sphere
// and disk ROIs as circles, a cross bar at the other boards' slices and orientation letters; the user sets
// slices, pans, zooms and drags the window and level, and paints, erases, fills, moves and picks ROIs.
//
// The board changes nothing in the model but ROI voxels and offsets: slices, window/level and the current
// ROI go through the 3-D view's setters, and every voxel change is handed straight to the view
// (ROIEdited -> UpdateEditedROI, ROIMoved -> UpdateMovedROI), which re-filters the groups that use the ROI
// before the mouse handler returns. It must sit in its main window's widget tree when it is made.
//
// Strokes are marked on an 8-bit mask of the slice (ImageBoard::MaskStroke), never by colour, so any ROI
// colour paints; a stroke's mode and shape are fixed at its left press, it ends at the left release only,
// and its mask is cleared once written.
class ImageDrawingBoard : public QWidget
{
  Q_OBJECT

public:
  enum Action
  {
    ActionNone = 0,
    ActionMove = 1,
    ActionDraw = 2,
    ActionErase = 3,
  };
  enum DrawMethod
  {
    DrawRect = 0,
    DrawEllipse = 1,
    DrawFreeHand = 2,
    DrawFill = 3,
  };

  ImageDrawingBoard(QWidget* parent, int axis);
  ~ImageDrawingBoard() override;

  QSize minimumSizeHint() const override { return QSize(100, 100); }

  int GetAxis() const { return m_nAxis; }
  int GetSlice() const { return m_nSlice[m_nAxis]; }
  const int* GetSlices() const { return m_nSlice; }
  ROI* GetROI() const;
  ImageData* GetImageData() const { return m_imageData; }
  int GetCurrentAction() const { return m_nCurrentAction; }
  int GetCurrentDrawMethod() const { return m_nDrawMethod; }
  double GetROIOpacity() const { return m_dROIOpacity; }
  double GetScaleFactor() const { return m_dScaleFactor; }
  double GetWindowLevelStep() const { return m_dWLStep; }
  bool IsStrokeInProgress() const { return m_bDrawing || m_bErasing; }
  bool IsROIOnSlice() const { return m_bROIOnSlice; }
  // The slice size in voxels and the shown image's rectangle in board coordinates.
  QSize GetImageSize() const { return QSize(m_nWidth, m_nHeight); }
  QRect GetImageRect() const { return m_rectImage; }
  // The composed slice at voxel resolution (image, overlay, stroke preview); null before a document.
  const QImage& GetSliceImage() const { return m_imgSlice; }
  // The board point (own coordinates) at the centre of an image pixel.
  QPoint ImageToBoard(const QPoint& pixel) const;
  // Paints one ROI's voxels of a slice into a 32-bit buffer of the slice's size (the pixel layout of
  // ImageData::GetRGB32Pixel), blending over pixels painted before; true when any pixel was painted.
  bool GetRGB32SliceFromROI(unsigned char* buffer, ROI* roi, int axis, int slice);

signals:
  void ROIMoved(ROI* roi);
  void ROIEdited(ROI* roi);
  void ROIAboutToChange(ROI* roi);
  void ScaleFactorChanged(double factor);

public slots:
  void Initialize(bool opened);
  void SetROI(ROI* roi);
  void SetImageData(ImageData* image);
  void SetSlice(int slice);
  void SetSlice(int plane, int slice);
  void SetSliceInterpolate(int n);
  void UpdateDisplay();
  void UpdateImage();
  void UpdateROI(bool updateDisplay = true);
  void UpdateROI(ROI* roi);
  void UpdateMovedROI(ROI* roi);
  void Reset(bool repaint = true);
  void SetROIOpacity(double opacity);
  void SetCurrentAction(int action);
  void SetActionToMove(bool on);
  void SetActionToDraw(bool on);
  void SetActionToErase(bool on);
  void SetCurrentDrawMethod(int method);
  void SetDrawMethodToRect() { SetCurrentDrawMethod(DrawRect); }
  void SetDrawMethodToEllipse() { SetCurrentDrawMethod(DrawEllipse); }
  void SetDrawMethodToFreeHand() { SetCurrentDrawMethod(DrawFreeHand); }
  void SetDrawMethodToFill() { SetCurrentDrawMethod(DrawFill); }
  void SetScaleFactor(double factor) { m_dScaleFactor = factor; }
  void OnPickROI();
  void OnROIAdded(ROI* roi);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  TrackView* View() const;
  bool HasBuffers() const { return !m_vecComposite.empty(); }
  // Mouse points are taken in the parent's coordinates, which do not move while the board pans.
  QPoint ToParent(const QPoint& local) const { return local + pos(); }
  QPoint ClientToImage(const QPoint& parentPoint, bool clamp) const;
  void UpdateSize(const QSize& size);
  void ScaleDisplay();
  void UpdateCurrentCursor(int modifiers);

  // ---- Navigation
  void SetCrossBar(const QPoint& parentPoint);
  void Pan(const QPoint& parentPoint);
  void ZoomDrag(const QPoint& parentPoint);
  void AdjustWindowLevel(const QPoint& parentPoint);

  // ---- ROI painting, moving and picking
  void StartStroke(const QPoint& parentPoint);
  void ContinueStroke(const QPoint& parentPoint);
  void EndStroke();
  // Forgets the stroke and clears its mask.
  void AbandonStroke();
  // Draws the stroke's shape with the painter's pen and brush (the mask, or the preview on the slice).
  void DrawStroke(QPainter& painter) const;
  // The stroke shape on the mask (fill strokes are marked by ApplyDrawingToROI).
  void PaintStrokeMask();
  void ApplyDrawingToROI();
  void MoveROI(const QPoint& parentPoint);
  void PickROI(const QPoint& parentPoint);
  std::unique_ptr<QMenu> BuildPickMenu(const QList<ROI*>& rois);
  void PaintROICircles(QPainter& painter, double x0, double y0, double displayWidth);
  // Orientation letters and, while dragging, the window and level, at the edges of the visible area.
  void PaintLabels(QPainter& painter);

  QPointer<ROI> m_roi;
  ImageData* m_imageData;
  QPointer<TrackView> m_view;
  int m_nAxis;
  int m_nSlice[3];
  int m_nHAxis;
  int m_nVAxis;
  int m_nDim[3];
  float m_fVoxelSize[3];
  bool m_bInterpolate;
  double m_dWLStep;
  QImage m_imgSlice;
  QImage m_imgDisplay;
  // The stroke mask (width x height, rows top first) and the slice, overlay and composite pixels; they
  // exist while a document is open.
  std::vector<std::uint8_t> m_vecCanvas;
  std::vector<unsigned char> m_vecSlice;
  std::vector<unsigned char> m_vecOverlay;
  std::vector<unsigned char> m_vecComposite;
  int m_nWidth;
  int m_nHeight;
  int m_nDepth;
  double m_dMaxExtent;
  double m_dDisplayWidth;
  double m_dDisplayHeight;
  bool m_bROIOnSlice;
  QColor m_colorCrossBar;
  double m_dROIOpacity;
  double m_dScaleFactor;
  QRect m_rectImage;
  QVector<QPoint> m_points;
  double m_dLastX;
  double m_dLastY;
  QRect m_rectDraw;
  bool m_bDrawing;
  bool m_bErasing;
  int m_nStrokeMethod; // the draw method fixed at the stroke's press
  bool m_bMoving;      // a move gesture started with the left press
  bool m_bMoved;       // ... and shifted the ROI
  bool m_bAdjustingWindowLevel;
  int m_nCurrentAction;
  int m_nDrawMethod;
  Qt::KeyboardModifiers m_nCrossBarModifier;
  Qt::KeyboardModifiers m_nMoveModifier;
  Qt::KeyboardModifiers m_nDrawModifier;
};
