/*
 * Shows one slice plane of the open volume with its ROIs, and turns mouse input into strokes, ROI
 * moves and navigation. Slice pixels and ROI overlay sit in separate buffers; UpdateImage refills
 * the first, UpdateROI the second, and UpdateDisplay blends them, adds the running stroke, scales
 * the result and schedules a repaint. Initialize must have sized these buffers before there is
 * anything to compose. Slice and window/level changes are not applied directly: they go to the
 * TrackView, whose signals bring them back. Mouse points travel in parent coordinates, and the
 * drag handlers measure each step from m_dLastX and m_dLastY.
 */
#include "ImageDrawingBoard.h"

#include "ImageBoardGeometry.h"
#include "ImageData.h"
#include "MainWindow.h"
#include "ROI.h"
#include "TrackView.h"
#include "TrackWindow.h"

#include <QAction>
#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QDebug>
#include <QKeyEvent>
#include <QMap>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

// Q_INIT_RESOURCE must not sit inside a namespace; the library is static, so its resources are
// registered by the code that uses them.
static void InitBoardCursors()
{
  Q_INIT_RESOURCE(cursors);
}

namespace
{
// The handlers compare modifier sets for equality, so other bits, such as the keypad flag, have to
// be masked out first.
constexpr Qt::KeyboardModifiers KeyMask = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

// One 32-bit pixel of the slice buffers: the layout of QImage::Format_RGB32 in host order.
inline std::uint32_t LoadPixel(const unsigned char* buffer, size_t index)
{
  // The copy through memcpy avoids reading a byte buffer through a pointer of another type; the
  // index counts pixels, not bytes.
  std::uint32_t p;
  std::memcpy(&p, buffer + index * 4, 4);
  return p;
}

inline void StorePixel(unsigned char* buffer, size_t index, std::uint32_t p)
{
  std::memcpy(buffer + index * 4, &p, 4);
}

inline std::uint32_t Blend(std::uint32_t under, std::uint32_t over, double opacity, std::uint32_t alpha)
{
  auto channel = [&](int shift)
  {
    const double a = (under >> shift) & 0xff;
    const double b = (over >> shift) & 0xff;
    return std::uint32_t(int(a * (1 - opacity) + b * opacity)) << shift;
  };
  return alpha | channel(16) | channel(8) | channel(0);
}

// The board cursors, made once: a bitmap and its mask from the resources, hot spot at the centre.
const QCursor& BoardCursor(const QString& name)
{
  // Callers get a reference into this map, so it has to outlive the call.
  static QMap<QString, QCursor> cursors;
  auto it = cursors.find(name);
  if (it == cursors.end())
  {
    // The resources must be registered before the two ":/" paths below are opened.
    InitBoardCursors();
    const QBitmap bitmap(QStringLiteral(":/cursor_%1.bmp").arg(name));
    const QBitmap mask(QStringLiteral(":/cursor_%1_mask.bmp").arg(name));
    it = cursors.insert(name, QCursor(bitmap, mask, 15, 15));
  }
  return *it;
}

// Modifiers and buttons of the last move, shared by all boards: the cursor changes only when they do.
int g_nLastModifiers = -1;
Qt::MouseButtons g_lastButtons = Qt::NoButton;
} // namespace

// The axis is clamped because it indexes arrays of three, and the sizes start at 1 because they
// are used as divisors. If no main window or 3-D view is found above the board, the constructor
// returns before making any connection.
ImageDrawingBoard::ImageDrawingBoard(QWidget* parent, int axis)
    : QWidget(parent), m_imageData(nullptr), m_nAxis(std::clamp(axis, 0, 2)), m_nSlice{0, 0, 0}, m_nHAxis(0),
      m_nVAxis(1), m_nDim{1, 1, 1}, m_fVoxelSize{1, 1, 1}, m_bInterpolate(false), m_dWLStep(1.0 / 500),
      m_nWidth(1), m_nHeight(1), m_nDepth(1), m_dMaxExtent(1), m_dDisplayWidth(0), m_dDisplayHeight(0),
      m_bROIOnSlice(false), m_colorCrossBar(255, 255, 0), m_dROIOpacity(0.5), m_dScaleFactor(1.0),
      m_dLastX(0), m_dLastY(0), m_bDrawing(false), m_bErasing(false), m_nStrokeMethod(DrawRect),
      m_bMoving(false), m_bMoved(false), m_bAdjustingWindowLevel(false), m_nCurrentAction(ActionNone),
      m_nDrawMethod(DrawRect), m_nCrossBarModifier(Qt::NoModifier), m_nMoveModifier(Qt::ShiftModifier),
      m_nDrawModifier(Qt::NoModifier)
{
  // From here on m_nHAxis and m_nVAxis say which volume axes run along the board's width and
  // height.
  ImageBoard::PlaneAxes(m_nAxis, &m_nHAxis, &m_nVAxis);
  // paintEvent fills the whole rectangle itself, so a background drawn beforehand would be wasted
  // work.
  setAutoFillBackground(false);
  setAttribute(Qt::WA_NoSystemBackground);
  // Moves must arrive without a pressed button too, since they update the cursor and take the
  // keyboard focus.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  UpdateCurrentCursor(Qt::NoModifier);

  MainWindow* window = MainWindow::GetMainWindow(this);
  m_view = MainWindow::GetTrackWindow(this);
  if (!window || !m_view)
  {
    qDebug() << "ImageDrawingBoard::ImageDrawingBoard(): no main window or 3-D view above the board of axis"
             << m_nAxis;
    return;
  }
  TrackView* view = m_view;
  m_bInterpolate = view->GetSliceInterpolate() != 0;
  connect(window, &MainWindow::FileOpened, this, &ImageDrawingBoard::Initialize);
  connect(view, qOverload<ImageData*>(&TrackView::CurrentImageDataChanged), this,
          &ImageDrawingBoard::SetImageData);
  connect(view, &TrackView::SliceNumberChanged, this, qOverload<int, int>(&ImageDrawingBoard::SetSlice));
  connect(view, qOverload<int>(&TrackView::SliceInterpolateChanged), this,
          &ImageDrawingBoard::SetSliceInterpolate);
  // Window and level are already worked into the slice pixels, so a change needs the pixels
  // fetched again, not just a repaint.
  connect(view, &TrackView::SliceWindowLevelChanged, this, &ImageDrawingBoard::UpdateImage);
  connect(view, &TrackView::ROIAdded, this, &ImageDrawingBoard::OnROIAdded);
  // Announced just before the ROI goes: the overlay is rebuilt once it has left the view's list.
  connect(
      view, &TrackView::ROIDeleted, this, [this]() { UpdateROI(true); }, Qt::QueuedConnection);
  connect(view, &TrackView::ROIShown, this, qOverload<ROI*>(&ImageDrawingBoard::UpdateROI));
  connect(view, &TrackView::ROIEdited, this, qOverload<ROI*>(&ImageDrawingBoard::UpdateROI));
  connect(view, &TrackView::ROIMoved, this, &ImageDrawingBoard::UpdateMovedROI);
  connect(view, qOverload<ROI*>(&TrackView::CurrentROIChanged), this, &ImageDrawingBoard::SetROI);
  // A board reports its moves and edits to the view and listens to the view's signals, so the
  // boards need not know each other.
  connect(this, &ImageDrawingBoard::ROIMoved, view, &TrackView::UpdateMovedROI);
  connect(this, &ImageDrawingBoard::ROIEdited, view, qOverload<ROI*>(&TrackView::UpdateEditedROI));
  connect(view, &TrackView::SliceVisibilityChanged, this, qOverload<>(&QWidget::update));
}

ImageDrawingBoard::~ImageDrawingBoard()
{
  // No repaint is requested for a widget that is going away.
  Reset(false);
}

ROI* ImageDrawingBoard::GetROI() const
{
  return m_roi;
}

TrackView* ImageDrawingBoard::View() const
{
  return m_view;
}

// ---------------------------------------------------------------- Set-up and display

void ImageDrawingBoard::Initialize(bool opened)
{
  // A repaint is asked for here only when nothing was opened; otherwise UpdateDisplay requests it
  // at the end.
  Reset(!opened);
  if (!opened || !View())
    return;
  TrackView* view = View();
  if (!view->GetDocument())
  {
    qDebug() << "ImageDrawingBoard::Initialize(): TrackDoc is null";
    Reset(true);
    return;
  }
  view->GetVolumeInfo(m_nDim, m_fVoxelSize);
  // The lower bound of 1 protects the coordinate conversions, which divide by these sizes. m_nDim
  // itself keeps the values the view gave.
  m_nWidth = std::max(m_nDim[m_nHAxis], 1);
  m_nHeight = std::max(m_nDim[m_nVAxis], 1);
  m_nDepth = std::max(m_nDim[m_nAxis], 1);
  m_dMaxExtent = 0;
  for (int k = 0; k < 3; ++k)
    m_dMaxExtent = std::max(m_dMaxExtent, double(m_nDim[k]) * m_fVoxelSize[k]);

  // The three colour buffers take four bytes per pixel and the stroke canvas one: a 256 x 256
  // plane needs 262144 bytes for each of the former and 65536 for the canvas.
  const size_t pixels = size_t(m_nWidth) * size_t(m_nHeight);
  m_vecSlice.assign(pixels * 4, 0);
  m_vecOverlay.assign(pixels * 4, 0);
  m_vecComposite.assign(pixels * 4, 0);
  m_vecCanvas.assign(pixels, ImageBoard::MaskEmpty);
  // The display size must be known before UpdateDisplay, which scales the composed slice to it.
  UpdateSize(size());
  UpdateDisplay();
}

// Returns the board to the state without a volume. The slice numbers and dimensions keep their
// last values, so empty buffers, not those numbers, tell that nothing is loaded.
void ImageDrawingBoard::Reset(bool repaint)
{
  AbandonStroke();
  // Swapping with a temporary gives the memory back, whereas clear() would keep the capacity.
  std::vector<unsigned char>().swap(m_vecSlice);
  std::vector<unsigned char>().swap(m_vecOverlay);
  std::vector<unsigned char>().swap(m_vecComposite);
  std::vector<std::uint8_t>().swap(m_vecCanvas);
  m_imgSlice = QImage();
  m_roi = nullptr;
  m_imageData = nullptr;
  m_dScaleFactor = 1.0;
  if (repaint)
    update();
}

// The smaller side of the widget limits the display, and DisplaySize derives the plane's extent
// from it. The fractional size is kept and cut to whole pixels in ScaleDisplay.
void ImageDrawingBoard::UpdateSize(const QSize& size)
{
  const int side = std::min(size.width(), size.height());
  const QSizeF display = ImageBoard::DisplaySize(side, m_nAxis, m_nDim, m_fVoxelSize);
  m_dDisplayWidth = display.width();
  m_dDisplayHeight = display.height();
  ScaleDisplay();
}

void ImageDrawingBoard::ScaleDisplay()
{
  const int w = int(m_dDisplayWidth);
  const int h = int(m_dDisplayHeight);
  // Without a composed slice an image of the right size is still made, because the coordinate
  // conversions read their geometry from m_imgDisplay.
  if (m_imgSlice.isNull() || w <= 0 || h <= 0)
    m_imgDisplay = QImage(std::max(w, 0), std::max(h, 0), QImage::Format_RGB32);
  else
    m_imgDisplay = m_imgSlice.scaled(w, h, Qt::IgnoreAspectRatio,
                                     m_bInterpolate ? Qt::SmoothTransformation : Qt::FastTransformation);
  // MoveROI clamps the pointer to this rectangle, so it must match where paintEvent puts the
  // image: a 50 pixel image on a 100 pixel board starts at 25 in both.
  QRect r(0, 0, m_imgDisplay.width(), m_imgDisplay.height());
  r.moveCenter(QPoint((width() - 1) / 2, (height() - 1) / 2));
  m_rectImage = r;
}

void ImageDrawingBoard::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  // Without buffers there is nothing to scale; Initialize calls UpdateSize itself once a volume is
  // there.
  if (HasBuffers())
    UpdateSize(size());
}

void ImageDrawingBoard::UpdateImage()
{
  if (!m_vecSlice.empty())
  {
    // With no image, or a slice number outside the volume, the buffer is zeroed, so old pixels do
    // not linger and ROIs appear on black.
    if (m_imageData && GetSlice() >= 0 && GetSlice() < m_nDepth)
      m_imageData->GetRGB32Pixel(m_vecSlice.data(), m_nAxis, GetSlice());
    else
      std::fill(m_vecSlice.begin(), m_vecSlice.end(), 0);
  }
  UpdateDisplay();
}

void ImageDrawingBoard::SetImageData(ImageData* image)
{
  if (image == m_imageData)
    return;
  // Replacing one image by another keeps the slice. Only a change between no image and an image
  // jumps to the ROI.
  const bool replaced = image && m_imageData;
  m_imageData = image;
  if (image)
    m_dWLStep = ImageBoard::WindowLevelStep(*image);
  if (replaced)
  {
    UpdateImage();
    return;
  }
  if (m_roi && View())
  {
    // The first image, or none any more: show the current ROI's centre slice.
    m_nSlice[m_nAxis] = -1;
    // SetSlice ignores a number it already has, so the -1 set above makes sure an answer from the
    // view gets through. Offset plus centre is the ROI's middle in volume voxels: offset 10 and
    // centre 40 ask for slice 50.
    View()->SetSlice(m_nAxis, m_roi->m_nOffset[m_nAxis] + m_roi->m_nCenter[m_nAxis], true);
    if (GetSlice() == -1) // the view kept its slice: nothing came back
      SetSlice(View()->GetSlice(m_nAxis));
  }
  else
    UpdateImage();
}

// Receives the slice changes of all three planes. Another plane's slice only shifts the cross bar,
// for which a repaint is enough; this board's own plane needs new pixels and a new overlay.
void ImageDrawingBoard::SetSlice(int plane, int slice)
{
  if (plane < 0 || plane > 2 || m_nSlice[plane] == slice)
    return;
  if (plane == m_nAxis)
  {
    SetSlice(slice);
    return;
  }
  m_nSlice[plane] = slice;
  update();
}

void ImageDrawingBoard::SetSlice(int slice)
{
  if (m_nSlice[m_nAxis] == slice)
    return;
  // A stroke belongs to its slice.
  AbandonStroke();
  // The number has to be stored before the next two calls, which both read it through GetSlice().
  // UpdateROI gets false because UpdateImage composes the display anyway.
  m_nSlice[m_nAxis] = slice;
  UpdateROI(false);
  UpdateImage();
}

void ImageDrawingBoard::SetSliceInterpolate(int n)
{
  m_bInterpolate = n > 0;
  UpdateDisplay();
}

void ImageDrawingBoard::UpdateDisplay()
{
  if (!HasBuffers())
  {
    update();
    return;
  }
  ROI* roi = m_roi;
  if (m_bErasing && roi)
  {
    // The erased part leaves the preview at once.
    PaintStrokeMask();
    // The argument must be false: with true, UpdateROI would call UpdateDisplay again without end.
    UpdateROI(false);
  }

  const size_t pixels = size_t(m_nWidth) * size_t(m_nHeight);
  std::memcpy(m_vecComposite.data(), m_vecSlice.data(), pixels * 4);
  for (size_t i = 0; i < pixels; ++i)
  {
    // A nonzero top byte marks an overlay pixel that some ROI painted; where it is zero the slice
    // shows unchanged. At opacity 0.5, red 0xffff0000 over grey 0xff404040 gives 0xff9f2020.
    const std::uint32_t over = LoadPixel(m_vecOverlay.data(), i);
    if (over >> 24)
      StorePixel(m_vecComposite.data(), i,
                 Blend(LoadPixel(m_vecComposite.data(), i), over, m_dROIOpacity, 0xff000000u));
  }
  // A QImage built on a foreign buffer does not own it. The copy keeps m_imgSlice valid when the
  // composite is refilled or freed, and the stroke painted below stays out of the composite.
  m_imgSlice = QImage(m_vecComposite.data(), m_nWidth, m_nHeight, m_nWidth * 4, QImage::Format_RGB32).copy();

  // This is only a preview on the image copy; the ROI's mask is changed in EndStroke.
  if (m_bDrawing && roi)
  {
    PaintStrokeMask();
    QPainter painter(&m_imgSlice);
    QColor color = roi->GetColor();
    color.setAlpha(int(255 * m_dROIOpacity));
    painter.setPen(color);
    painter.setBrush(color);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    DrawStroke(painter);
  }
  // Scaling comes after the stroke has been painted, so the preview is enlarged together with the
  // slice.
  ScaleDisplay();
  // Painting waits for the event loop, so that a burst of changes (a window/level drag, an ROI edit
  // seen by all three boards) is drawn once.
  update();
}

// Subtracting pos() turns a parent point into a board point. With clamp false the result may lie
// outside the slice, and callers test the range where it matters to them.
QPoint ImageDrawingBoard::ClientToImage(const QPoint& parentPoint, bool clamp) const
{
  return ImageBoard::ClientToImage(parentPoint - pos(), size(), m_imgDisplay.size(),
                                   QSize(m_nWidth, m_nHeight), clamp);
}

// Adding 0.5 aims at the middle of the pixel: with 100 pixels shown 400 wide on a board of 500,
// pixel 10 lands at 50 + 10.5 * 4 = 92.
QPoint ImageDrawingBoard::ImageToBoard(const QPoint& pixel) const
{
  const double x0 = (width() - m_imgDisplay.width()) / 2;
  const double y0 = (height() - m_imgDisplay.height()) / 2;
  return QPoint(int(x0 + (pixel.x() + 0.5) * m_imgDisplay.width() / m_nWidth),
                int(y0 + (pixel.y() + 0.5) * m_imgDisplay.height() / m_nHeight));
}

// ---------------------------------------------------------------- Painting

void ImageDrawingBoard::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  // The image may leave margins, and with no system background nobody else would clear them.
  painter.fillRect(rect(), Qt::black);
  if (!HasBuffers())
    return;
  const double dw = m_imgDisplay.width();
  const double dh = m_imgDisplay.height();
  const double x0 = (width() - dw) / 2;
  const double y0 = (height() - dh) / 2;
  painter.drawImage(QPointF(x0, y0), m_imgDisplay);

  TrackView* view = View();
  if (!view)
  {
    qDebug() << "ImageDrawingBoard::paintEvent(): Can not get Track Window";
    return;
  }
  // Spheres and disks are drawn as shapes at display resolution instead of through the voxel
  // overlay. This comes before the image test, so they also appear when only ROIs are loaded.
  PaintROICircles(painter, x0, y0, dw);
  if (!m_imageData)
    return;

  // Cross bar at the other boards' slices, dotted when the 3-D view hides that slice.
  QColor bar = m_colorCrossBar;
  // The bar is fainter while an action is set, which leaves more of the ROI underneath visible.
  bar.setAlphaF(m_nCurrentAction == ActionNone ? 0.7 : 0.3);
  QPen pen(bar, 2);
  const double xBar = x0 + (m_nSlice[m_nHAxis] + 0.5) * dw / m_nWidth;
  // On axis 2 voxel numbers grow downwards, on the other axes upwards. For slice 10 of 100 on a
  // display 400 high, the line lies 42 below the top on axis 2 and 358 below it otherwise.
  const double yBar = m_nAxis == 2 ? y0 + (m_nSlice[m_nVAxis] + 0.5) * dh / m_nHeight
                                   : y0 + (1 - (m_nSlice[m_nVAxis] + 0.5) / m_nHeight) * dh;
  // The vertical line stands for the slice of axis m_nHAxis and the horizontal one for that of
  // m_nVAxis, so each takes its style from its own axis.
  pen.setStyle(view->IsSliceVisible(m_nHAxis) ? Qt::SolidLine : Qt::DotLine);
  painter.setPen(pen);
  painter.drawLine(QPointF(xBar, y0), QPointF(xBar, y0 + dh));
  pen.setStyle(view->IsSliceVisible(m_nVAxis) ? Qt::SolidLine : Qt::DotLine);
  painter.setPen(pen);
  painter.drawLine(QPointF(x0, yBar), QPointF(x0 + dw, yBar));

  PaintLabels(painter);
}

// Draws the circle in which the slice plane cuts each visible sphere or disk ROI. It also keeps
// m_bROIOnSlice current for these types, as UpdateROI does for mask ROIs.
void ImageDrawingBoard::PaintROICircles(QPainter& painter, double x0, double y0, double displayWidth)
{
  // Display pixels per unit of length. The one horizontal factor serves both directions, which
  // relies on the display keeping the volume's proportions.
  const double p = displayWidth / (m_nWidth * double(m_fVoxelSize[m_nHAxis]));
  for (ROI* roi : View()->GetROIs())
  {
    if (!roi->IsVisible() || (roi->m_nType != ROITypeSphere && roi->m_nType != ROITypeDisk))
      continue;
    double centre[3];
    for (int k = 0; k < 3; ++k)
      centre[k] = (roi->m_nOffset[k] + roi->m_nCenter[k] + 0.5) * roi->m_fVoxelSize[k];
    // Distance from the slice plane to the ROI's centre, both taken at voxel centres, hence the
    // 0.5 in each term.
    const double d = std::abs(m_fVoxelSize[m_nAxis] * (GetSlice() + 0.5) - centre[m_nAxis]);
    const double R = roi->m_dRadiusInMM;
    // mouseMoveEvent moves the current ROI only while this flag is set.
    if (roi == m_roi)
      m_bROIOnSlice = R > d;
    // A plane that merely touches the sphere counts as missing it.
    if (!(R > d))
      continue;
    // The cut follows from Pythagoras: a radius of 5 at distance 3 leaves a circle of radius 4,
    // which at 2 pixels per unit is drawn with radius 8.
    const double r = std::sqrt(R * R - d * d) * p;
    const double cx = x0 + p * centre[m_nHAxis];
    const double cy =
        m_nAxis == 2 ? y0 + p * centre[m_nVAxis] : y0 + m_imgDisplay.height() - p * centre[m_nVAxis];
    QColor fill = roi->GetColor();
    fill.setAlpha(int(255 * m_dROIOpacity));
    QColor outline(0, 0, 0, int(255 * m_dROIOpacity));
    painter.setPen(outline);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(cx - r, cy - r, 2 * r, 2 * r));
  }
  painter.setBrush(Qt::NoBrush);
}

void ImageDrawingBoard::PaintLabels(QPainter& painter)
{
  QWidget* parent = parentWidget();
  // The labels belong to the edges of the parent, not of the board, so they stay in view when the
  // board is zoomed or panned. With the board at (-50, -20) the parent's corner is (50, 20) in
  // board coordinates.
  const QRect area = parent ? QRect(parent->rect().topLeft() - pos(), parent->size()) : rect();
  QFont font = painter.font();
  const int side = parent ? std::min(parent->width(), parent->height()) : std::min(width(), height());
  // Up to a side of 199 the text is 10 pixels high, then a twentieth of the side: 10 at 200, 30 at
  // 600.
  font.setPixelSize(side <= 199 ? 10 : side / 20);
  painter.setFont(font);

  // m_imageData is used without a test here, which relies on paintEvent returning earlier when
  // there is none.
  if (m_bAdjustingWindowLevel)
  {
    const QString text = QStringLiteral("W %1  L %2")
                             .arg(m_imageData->m_dWindow, 0, 'f', 2)
                             .arg(m_imageData->m_dLevel, 0, 'f', 2);
    QRect band(area.left(), area.bottom() - 30, area.width(), 30 + 1);
    band.translate(3, -2);
    painter.setPen(Qt::black);
    painter.drawText(band, Qt::AlignBottom | Qt::AlignLeft, text);
    painter.setPen(QColor(Qt::yellow).lighter(150));
    painter.drawText(band.translated(-1, -1), Qt::AlignBottom | Qt::AlignLeft, text);
  }

  // One row per board axis, in the order left, right, top, bottom; the drawing calls below depend
  // on that order.
  static const char* const letters[3][4] = {{"A", "P", "S", "I"}, {"R", "L", "S", "I"}, {"R", "L", "A", "P"}};
  QRect r = area.adjusted(4, 2, -2, -2);
  // The black letters go down first and the white ones one pixel up and left over them, so a dark
  // edge keeps them readable on bright slices.
  for (const QColor& color : {QColor(Qt::black), QColor(Qt::white)})
  {
    painter.setPen(color);
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, letters[m_nAxis][0]);
    painter.drawText(r, Qt::AlignRight | Qt::AlignVCenter, letters[m_nAxis][1]);
    painter.drawText(r, Qt::AlignTop | Qt::AlignHCenter, letters[m_nAxis][2]);
    painter.drawText(r, Qt::AlignBottom | Qt::AlignHCenter, letters[m_nAxis][3]);
    r.translate(-1, -1);
  }
}

// ---------------------------------------------------------------- ROI overlay

void ImageDrawingBoard::UpdateROI(bool updateDisplay)
{
  TrackView* view = View();
  if (!view)
  {
    qDebug() << "ImageDrawingBoard::UpdateROI(): Can not get Track Window";
    return;
  }
  if (!m_vecOverlay.empty())
  {
    // The overlay starts from zero because a nonzero alpha byte means an ROI has painted there.
    // The ROIs are then laid down in list order, later ones blending over earlier ones.
    std::fill(m_vecOverlay.begin(), m_vecOverlay.end(), 0);
    for (ROI* roi : view->GetROIs())
    {
      if (!roi->IsVisible() || roi->m_nType == ROITypeSphere || roi->m_nType == ROITypeDisk)
        continue;
      const bool shown = GetRGB32SliceFromROI(m_vecOverlay.data(), roi, m_nAxis, GetSlice());
      if (roi == m_roi)
        m_bROIOnSlice = shown;
    }
  }
  if (updateDisplay)
    UpdateDisplay();
}

// A sphere or disk is drawn in paintEvent, so a repaint suffices. Other types, and a null pointer,
// need the voxel overlay rebuilt.
void ImageDrawingBoard::UpdateROI(ROI* roi)
{
  if (roi && (roi->m_nType == ROITypeSphere || roi->m_nType == ROITypeDisk))
    update();
  else
    UpdateROI(true);
}

// A hand-drawn ROI is redrawn here even when the slices follow the ROI.
void ImageDrawingBoard::UpdateMovedROI(ROI* roi)
{
  TrackView* view = View();
  if (!view)
  {
    qDebug() << "ImageDrawingBoard::UpdateMovedROI(): Can not get Track Window";
    return;
  }
  // The view moves the slices itself, which redraws the boards.
  if (view->GetSyncSliceToROI() && roi && roi->m_nType != ROITypeHandDraw)
    return;
  UpdateROI(roi);
}

// Writes the cut of one mask ROI into the buffer and returns whether any pixel was painted, so a
// slice inside the mask but without set voxels gives false.
bool ImageDrawingBoard::GetRGB32SliceFromROI(unsigned char* buffer, ROI* roi, int axis, int slice)
{
  if (!roi || !buffer)
    return false;
  int h, v;
  ImageBoard::PlaneAxes(axis, &h, &v);
  const int width = roi->m_nDim[h];
  const int height = roi->m_nDim[v];
  // The pixel index below is built from the ROI's own width, so an ROI whose plane size differs
  // from the board's would not fit the buffer.
  if (slice < 0 || slice >= roi->m_nDim[axis] || width != m_nWidth || height != m_nHeight)
    return false;
  // The mask is stored without its offset: with offset 5, volume slice 30 shows mask plane 25.
  const int z = slice - roi->m_nOffset[axis];
  if (z < 0 || z >= roi->m_nDim[axis])
    return false;

  // While the current ROI is being erased, pixels under the stroke are left out, although its mask
  // still holds them.
  const bool erasePreview = m_bErasing && roi == m_roi && !m_vecCanvas.empty();
  const QColor c = roi->GetColor();
  const std::uint32_t color = 0xff000000u | (std::uint32_t(c.red()) << 16) | (std::uint32_t(c.green()) << 8) |
                              std::uint32_t(c.blue());
  bool painted = false;
  int voxel[3];
  voxel[axis] = z;
  for (int r = 0; r < height; ++r)
  {
    // Converts the image row to a mask row, flipped except on axis 2. With height 100 and offset
    // 3, row 0 becomes voxel 99 and mask row 96. Rows falling outside the mask are skipped, so a
    // shifted ROI is cut off instead of wrapping round.
    const int vi = (axis == 2 ? r : height - 1 - r) - roi->m_nOffset[v];
    if (vi < 0 || vi >= roi->m_nDim[v])
      continue;
    voxel[v] = vi;
    for (int col = 0; col < width; ++col)
    {
      const int hi = col - roi->m_nOffset[h];
      if (hi < 0 || hi >= roi->m_nDim[h])
        continue;
      voxel[h] = hi;
      // The mask is indexed with the third axis first and the first axis last.
      if (!(roi->m_fMask[voxel[2]][voxel[1]][voxel[0]] > 0))
        continue;
      const size_t index = size_t(r) * size_t(width) + size_t(col);
      if (erasePreview && m_vecCanvas[index] == ImageBoard::MaskStroke)
        continue;
      const std::uint32_t old = LoadPixel(buffer, index);
      // The first ROI at a pixel is stored in its full colour, as UpdateDisplay blends it with the
      // slice later. Only a further ROI at the same pixel is mixed in here.
      StorePixel(buffer, index, (old >> 24) ? Blend(old, color, m_dROIOpacity, old & 0xff000000u) : color);
      painted = true;
    }
  }
  return painted;
}

void ImageDrawingBoard::SetROI(ROI* roi)
{
  // A running stroke was meant for the previous ROI and must not end up in the new one.
  if (roi != m_roi)
    AbandonStroke();
  m_roi = roi;
  // Without an image the board follows the ROI to its centre slice; with one, the current slice
  // stays.
  if (roi && !m_imageData)
  {
    SetSlice(roi->m_nOffset[m_nAxis] + roi->m_nCenter[m_nAxis]);
    update();
  }
  else
    update();
}

void ImageDrawingBoard::SetROIOpacity(double opacity)
{
  m_dROIOpacity = opacity;
  // Opacity also enters where ROIs overlap, so the overlay itself has to be rebuilt, not only the
  // composite.
  UpdateROI(true);
}

void ImageDrawingBoard::OnROIAdded(ROI* roi)
{
  if (!roi)
    return;
  // Dropping earlier connections first keeps an ROI that is announced twice from triggering two
  // rebuilds for each colour change.
  disconnect(roi, nullptr, this, nullptr);
  connect(
      roi, &ROI::ColorChanged, this, [this]() { UpdateROI(true); }, Qt::QueuedConnection);
  UpdateROI(true);
}

// ---------------------------------------------------------------- Actions

void ImageDrawingBoard::SetCurrentAction(int action)
{
  // An active action takes the plain left button and pushes the cross bar to Alt; without an
  // action the plain button moves the cross bar.
  switch (action)
  {
  case ActionMove:
    m_nMoveModifier = Qt::NoModifier;
    m_nCrossBarModifier = Qt::AltModifier;
    break;
  case ActionDraw:
  case ActionErase:
    m_nDrawModifier = Qt::NoModifier;
    m_nCrossBarModifier = Qt::AltModifier;
    break;
  case ActionNone:
    m_nCrossBarModifier = Qt::NoModifier;
    break;
  default:
    break;
  }
  // A half-finished stroke is dropped before the action changes, leaving the ROI's mask as it was.
  AbandonStroke();
  ROI* roi = m_roi;
  // This tests the action being left, so it has to run before m_nCurrentAction is overwritten. A
  // hand-drawn ROI does not keep an offset after moving ends, and the change is reported as an
  // edit.
  if (m_nCurrentAction == ActionMove && roi && roi->m_nType == ROITypeHandDraw &&
      (roi->m_nOffset[0] || roi->m_nOffset[1] || roi->m_nOffset[2]))
  {
    roi->ResetOffset();
    emit ROIEdited(roi);
  }
  m_nCurrentAction = action;
  UpdateCurrentCursor(Qt::NoModifier);
  update();
}

// Switching off has an effect only while this action is the current one. If Draw was chosen just
// before Move is switched off, Draw stays. The two setters below follow the same rule.
void ImageDrawingBoard::SetActionToMove(bool on)
{
  if (on)
    SetCurrentAction(ActionMove);
  else if (m_nCurrentAction == ActionMove)
    SetCurrentAction(ActionNone);
}

void ImageDrawingBoard::SetActionToDraw(bool on)
{
  if (on)
    SetCurrentAction(ActionDraw);
  else if (m_nCurrentAction == ActionDraw)
    SetCurrentAction(ActionNone);
}

void ImageDrawingBoard::SetActionToErase(bool on)
{
  if (on)
    SetCurrentAction(ActionErase);
  else if (m_nCurrentAction == ActionErase)
    SetCurrentAction(ActionNone);
}

void ImageDrawingBoard::SetCurrentDrawMethod(int method)
{
  m_nDrawMethod = method;
}

// ---------------------------------------------------------------- Cursor

void ImageDrawingBoard::UpdateCurrentCursor(int modifiers)
{
  const Qt::MouseButtons buttons = QApplication::mouseButtons();
  // A negative argument means that the current keyboard state is to be read.
  const Qt::KeyboardModifiers mods =
      (modifiers < 0 ? QApplication::keyboardModifiers() : Qt::KeyboardModifiers(modifiers)) & KeyMask;
  const bool image = m_imageData != nullptr;
  QString name;
  if (buttons & Qt::LeftButton)
  {
    if (mods == Qt::NoModifier)
    {
      // The action code is the index, so this table and the one further down must keep the order
      // of the action constants; codes outside 0 to 3 leave the name empty.
      static const char* const byAction[] = {"cross", "move", "ondraw", "ondraw"};
      if (m_nCurrentAction >= 0 && m_nCurrentAction <= 3)
        name = byAction[m_nCurrentAction];
    }
    else if (mods == Qt::ShiftModifier)
      name = "pan";
    else if (mods == Qt::ControlModifier && image)
      name = "windowlevel";
    else if (mods == (Qt::ShiftModifier | Qt::ControlModifier))
      name = "zoom";
    else if (mods == Qt::AltModifier)
      name = "cross";
  }
  else if (buttons & Qt::RightButton)
  {
    if (mods == Qt::NoModifier)
      name = "zoom";
    else if (mods == Qt::ShiftModifier)
      name = "pan";
  }
  else if (buttons & Qt::MiddleButton)
  {
    // The middle button adjusts window and level whatever the modifiers, just as in
    // mouseMoveEvent.
    if (image)
      name = "windowlevel";
  }
  else
  {
    if (mods == Qt::NoModifier)
    {
      static const char* const byAction[] = {"cross", "move", "draw", "erase"};
      if (m_nCurrentAction >= 0 && m_nCurrentAction <= 3)
        name = byAction[m_nCurrentAction];
    }
    else if (mods == Qt::ShiftModifier)
      name = "pan";
    else if (mods == Qt::ControlModifier && image)
      name = "windowlevel";
    else if (mods == (Qt::ShiftModifier | Qt::ControlModifier))
      name = "zoom";
    else if (mods == Qt::AltModifier)
      name = "cross";
  }
  // Combinations without a meaning leave the cursor as it was.
  if (!name.isEmpty())
    setCursor(BoardCursor(name));
}

void ImageDrawingBoard::keyPressEvent(QKeyEvent* event)
{
  // A modifier changes what the next drag does, so the cursor follows the key without waiting for
  // a mouse move.
  UpdateCurrentCursor(int(event->modifiers()));
  event->accept();
}

void ImageDrawingBoard::keyReleaseEvent(QKeyEvent* event)
{
  UpdateCurrentCursor(int(event->modifiers()));
  event->accept();
}

// ---------------------------------------------------------------- Mouse

void ImageDrawingBoard::mousePressEvent(QMouseEvent* event)
{
  const QPoint point = ToParent(event->pos());
  // The position is kept for every button, before the early return, because right and middle drags
  // measure from it too.
  m_dLastX = point.x();
  m_dLastY = point.y();
  UpdateCurrentCursor(int(event->modifiers()));
  event->accept();
  if (event->button() != Qt::LeftButton || !HasBuffers())
    return;

  const Qt::KeyboardModifiers mods = event->modifiers() & KeyMask;
  m_bMoving = false;
  m_bMoved = false;
  if ((m_nCurrentAction == ActionDraw || m_nCurrentAction == ActionErase) && mods == m_nDrawModifier)
    StartStroke(point);
  else if (m_nCurrentAction == ActionMove && mods == m_nMoveModifier)
  {
    // The undo entry is taken at the first step that moves: the press may pick another ROI first, and
    // a click that moves nothing leaves no empty step behind.
    m_bMoving = true;
    // Picking may change the current ROI, so the following moves act on whatever m_roi is then.
    PickROI(point);
  }
  else if (mods == m_nCrossBarModifier)
    SetCrossBar(point);
  // Makes the first point of a stroke visible before the pointer moves.
  UpdateDisplay();
}

void ImageDrawingBoard::mouseMoveEvent(QMouseEvent* event)
{
  const QPoint point = ToParent(event->pos());
  const Qt::MouseButtons buttons = event->buttons();
  const Qt::KeyboardModifiers mods = event->modifiers() & KeyMask;
  // The remembered modifiers start at -1, which no masked set equals, so the first move updates
  // the cursor.
  if (int(mods) != g_nLastModifiers || buttons != g_lastButtons)
  {
    g_nLastModifiers = int(mods);
    g_lastButtons = buttons;
    UpdateCurrentCursor(int(mods));
  }

  ROI* roi = m_roi;
  if (buttons & Qt::LeftButton)
  {
    // The order of these tests matters: a running stroke comes before the plain modifier tests, so
    // pressing Control in the middle of it does not turn it into a window/level drag. ROIs that
    // come from an image or a segmentation are not moved.
    if (m_bMoving && m_nCurrentAction == ActionMove && mods == m_nMoveModifier && roi && m_bROIOnSlice &&
        roi->m_nType != ROITypeFromImage && roi->m_nType != ROITypeFromSegmentation)
      MoveROI(point);
    else if (IsStrokeInProgress())
      ContinueStroke(point);
    else if (mods == Qt::ControlModifier)
      AdjustWindowLevel(point);
    else if (mods == (Qt::ShiftModifier | Qt::ControlModifier))
      ZoomDrag(point);
    else if (mods == Qt::ShiftModifier)
      Pan(point);
    else if (m_nCurrentAction == ActionNone || mods == m_nCrossBarModifier)
      SetCrossBar(point);
  }
  else if (buttons & Qt::MiddleButton)
    AdjustWindowLevel(point);
  else if (buttons & Qt::RightButton)
  {
    if (mods == Qt::NoModifier)
      ZoomDrag(point);
    else if (mods == Qt::ShiftModifier)
      Pan(point);
  }
  // Hovering takes the focus, so that key presses reach this board.
  if (!hasFocus())
    setFocus();
  event->accept();
}

void ImageDrawingBoard::mouseReleaseEvent(QMouseEvent* event)
{
  UpdateCurrentCursor(int(event->modifiers()));
  if (event->button() == Qt::LeftButton)
  {
    // EndStroke reports its edit itself. A move is reported once, on release, and only if the ROI
    // really shifted.
    if (IsStrokeInProgress())
      EndStroke();
    else if (m_bMoving && m_bMoved && m_roi)
    {
      update();
      emit ROIEdited(m_roi);
    }
    m_bMoving = false;
    m_bMoved = false;
  }
  // Takes the window and level text off again with the repaint below.
  m_bAdjustingWindowLevel = false;
  update();
  QWidget::mouseReleaseEvent(event);
}

void ImageDrawingBoard::wheelEvent(QWheelEvent* event)
{
  const QPoint delta = event->angleDelta();
  // Only vertical wheels zoom.
  if (delta.y() != 0 && std::abs(delta.y()) >= std::abs(delta.x()))
  {
    // The factor is only stored and announced here; a new board size arrives through resizeEvent.
    m_dScaleFactor = ImageBoard::ZoomByWheel(m_dScaleFactor, delta.y());
    emit ScaleFactorChanged(m_dScaleFactor);
  }
  event->accept();
}

// ---------------------------------------------------------------- Navigation

void ImageDrawingBoard::SetCrossBar(const QPoint& parentPoint)
{
  TrackView* view = View();
  if (!m_imageData || !view || !HasBuffers())
    return;
  // Starting from the current slices keeps this board's own axis, and also an in-plane axis on
  // which the pointer lies outside the image.
  int slices[3] = {m_nSlice[0], m_nSlice[1], m_nSlice[2]};
  const QPoint p = ClientToImage(parentPoint, false);
  if (p.x() >= 0 && p.x() < m_nWidth)
    slices[m_nHAxis] = p.x();
  // Rows are counted from the top, so except on axis 2 they are mirrored: row 10 of 100 is voxel
  // 89.
  if (p.y() >= 0 && p.y() < m_nHeight)
    slices[m_nVAxis] = m_nAxis == 2 ? p.y() : m_nHeight - 1 - p.y();
  view->SetSlice(slices);
}

// Parent coordinates do not shift when move() changes the board's position, so the next step is
// still measured correctly.
void ImageDrawingBoard::Pan(const QPoint& parentPoint)
{
  const QPoint delta(int(parentPoint.x() - m_dLastX), int(parentPoint.y() - m_dLastY));
  const QSize area = parentWidget() ? parentWidget()->size() : size();
  m_dLastX = parentPoint.x();
  m_dLastY = parentPoint.y();
  move(ImageBoard::PanPosition(pos(), delta, size(), area));
}

void ImageDrawingBoard::ZoomDrag(const QPoint& parentPoint)
{
  const int dy = int(parentPoint.y() - m_dLastY);
  if (dy == 0)
    return;
  // Each step multiplies on from the last one rather than from the press, which is why the last
  // position is updated with it.
  m_dScaleFactor = ImageBoard::ZoomByDrag(m_dScaleFactor, dy);
  m_dLastX = parentPoint.x();
  m_dLastY = parentPoint.y();
  emit ScaleFactorChanged(m_dScaleFactor);
}

void ImageDrawingBoard::AdjustWindowLevel(const QPoint& parentPoint)
{
  TrackView* view = View();
  if (!m_imageData || !view)
    return;
  // Set before the test for movement, so the values show even when the pointer has not moved.
  m_bAdjustingWindowLevel = true;
  const int dx = int(parentPoint.x() - m_dLastX);
  const int dy = int(parentPoint.y() - m_dLastY);
  if (dx == 0 && dy == 0)
  {
    update();
    return;
  }
  m_dLastX = parentPoint.x();
  m_dLastY = parentPoint.y();
  // Moving sideways changes the window and moving down raises the level: with a step of 0.5, 10
  // pixels to the right add 5 to the window. The values go to the view, and its signal leads back
  // to UpdateImage.
  double windowLevel[2] = {m_imageData->m_dWindow + dx * m_dWLStep, m_imageData->m_dLevel + dy * m_dWLStep};
  view->SetSliceWindowLevel(windowLevel);
}

// ---------------------------------------------------------------- Strokes

void ImageDrawingBoard::StartStroke(const QPoint& parentPoint)
{
  ROI* roi = m_roi;
  if (!roi)
    return;
  m_bDrawing = m_nCurrentAction == ActionDraw;
  m_bErasing = m_nCurrentAction == ActionErase;
  // The method is fixed for the whole stroke, so choosing another one during the drag has no
  // effect on it.
  m_nStrokeMethod = m_nDrawMethod;
  m_points.clear();
  if (m_nStrokeMethod == DrawRect || m_nStrokeMethod == DrawEllipse)
  {
    const QPoint p = ClientToImage(parentPoint, false);
    // QRect includes its right and bottom edges, so this corner makes the rectangle empty and a
    // click without a drag covers nothing. Dragging from column 10 to 14 later covers 10 to 13.
    m_rectDraw = QRect(p, QPoint(p.x() - 1, p.y() - 1));
  }
  else
    m_points.append(ClientToImage(parentPoint, true));
  // Sent before the mask is touched, so listeners can still take the old state.
  emit ROIAboutToChange(roi);
}

void ImageDrawingBoard::ContinueStroke(const QPoint& parentPoint)
{
  if (m_nStrokeMethod == DrawRect || m_nStrokeMethod == DrawEllipse)
  {
    const QPoint p = ClientToImage(parentPoint, false);
    m_rectDraw.setRight(p.x() - 1);
    m_rectDraw.setBottom(p.y() - 1);
  }
  else if (m_nStrokeMethod == DrawFreeHand)
  {
    const QPoint p = ClientToImage(parentPoint, true);
    // Several moves within one image pixel add just one point.
    if (m_points.isEmpty() || m_points.last() != p)
      m_points.append(p);
  }
  else
    return;
  UpdateDisplay();
}

// Draws the stroke for both the coloured preview and the mask canvas, so the two follow the same
// geometry. Pen and brush come from the caller.
void ImageDrawingBoard::DrawStroke(QPainter& painter) const
{
  switch (m_nStrokeMethod)
  {
  case DrawFreeHand:
    if (m_points.size() > 1)
      painter.drawPolyline(m_points.constData(), m_points.size());
    // Every point the pointer met is part of the stroke, whatever the line drawing makes of the ends.
    painter.drawPoints(m_points.constData(), m_points.size());
    break;
  case DrawRect:
  {
    const QRect r = ImageBoard::NormalizeDrawRect(m_rectDraw);
    if (r.isValid())
      painter.fillRect(r, painter.brush());
    break;
  }
  case DrawEllipse:
  {
    const QRect r = ImageBoard::NormalizeDrawRect(m_rectDraw);
    if (r.isValid())
    {
      painter.save();
      // Without a pen the outline does not widen the ellipse.
      painter.setPen(Qt::NoPen);
      painter.drawEllipse(r);
      painter.restore();
    }
    break;
  }
  default:
    break;
  }
}

void ImageDrawingBoard::PaintStrokeMask()
{
  if (m_vecCanvas.empty())
    return;
  // The canvas is redrawn from nothing each time; otherwise a rectangle that shrinks during the
  // drag would leave its old area marked.
  std::fill(m_vecCanvas.begin(), m_vecCanvas.end(), ImageBoard::MaskEmpty);
  if (m_nStrokeMethod == DrawFill)
    return;
  // The image works directly on the canvas memory, so painting changes the mask. The line length
  // is passed because canvas rows have no padding.
  QImage canvas(m_vecCanvas.data(), m_nWidth, m_nHeight, m_nWidth, QImage::Format_Grayscale8);
  QPainter painter(&canvas);
  // Pixels must be either marked or empty: the erase preview compares with MaskStroke for
  // equality, and softened edges would fail that test.
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QColor mark(ImageBoard::MaskStroke, ImageBoard::MaskStroke, ImageBoard::MaskStroke);
  painter.setPen(mark);
  painter.setBrush(mark);
  DrawStroke(painter);
}

void ImageDrawingBoard::EndStroke()
{
  ROI* roi = m_roi;
  if (roi && !m_vecCanvas.empty())
  {
    // A fill is computed only now, from its single starting point, and only for a visible
    // hand-drawn ROI.
    if (m_nStrokeMethod == DrawFill)
    {
      if (!m_points.isEmpty() && roi->IsVisible() && roi->m_nType == ROITypeHandDraw)
        ImageBoard::SeedFillMask(m_vecCanvas, m_nWidth, m_nHeight, m_nAxis, GetSlice(), m_bErasing, *roi,
                                 m_points.first());
    }
    else
      PaintStrokeMask();
    // Has to come before AbandonStroke, which clears both the canvas and the erase flag read here.
    ApplyDrawingToROI();
  }
  AbandonStroke();
  // The edit is announced after the stroke state is gone, so the redraw it causes shows the new
  // mask without the preview.
  if (roi)
    emit ROIEdited(roi);
}

void ImageDrawingBoard::ApplyDrawingToROI()
{
  if (ROI* roi = m_roi)
    ImageBoard::ApplyStrokeMask(m_vecCanvas, m_nWidth, m_nHeight, m_nAxis, GetSlice(), m_bErasing, *roi);
}

// Drops the stroke without touching the ROI, emitting a signal or repainting; callers see to
// those. It also works when the canvas has no memory.
void ImageDrawingBoard::AbandonStroke()
{
  m_bDrawing = false;
  m_bErasing = false;
  m_points.clear();
  m_rectDraw = QRect(m_rectDraw.topLeft(), QSize(0, 0));
  std::fill(m_vecCanvas.begin(), m_vecCanvas.end(), ImageBoard::MaskEmpty);
}

// ---------------------------------------------------------------- Moving and picking

void ImageDrawingBoard::MoveROI(const QPoint& parentPoint)
{
  ROI* roi = m_roi;
  const double dw = m_imgDisplay.width();
  const double dh = m_imgDisplay.height();
  if (!roi || dw <= 0 || dh <= 0)
    return;
  QPoint local = parentPoint - pos();
  // The pointer is held inside the image, so dragging past the edge does not push the ROI further.
  local.setX(std::clamp(local.x(), m_rectImage.left(), m_rectImage.right()));
  local.setY(std::clamp(local.y(), m_rectImage.top(), m_rectImage.bottom()));
  const QPoint point = local + pos();
  const double sx = point.x() - m_dLastX;
  const double sy = point.y() - m_dLastY;
  // Screen distance becomes whole voxels, cut towards zero: with 100 voxels shown 400 wide, 6
  // pixels make 1 voxel and the other 2 pixels are carried over below.
  const int dx = int(sx * m_nWidth / dw);
  const int dy = int(sy * m_nHeight / dh);
  if (dx == 0 && dy == 0)
    return;
  // Only the first step that shifts something announces the change, and it does so before Offset
  // alters the ROI.
  if (!m_bMoved)
    emit ROIAboutToChange(roi);
  int delta[3] = {0, 0, 0};
  delta[m_nHAxis] = dx;
  // Moving down raises the voxel number on axis 2 and lowers it on the other axes.
  delta[m_nVAxis] = m_nAxis == 2 ? dy : -dy;
  roi->Offset(delta, true);
  m_bMoved = true;
  // Slow drags add up: only the part of the move that became voxels is used.
  m_dLastX = point.x() - (sx - dx * dw / m_nWidth);
  m_dLastY = point.y() - (sy - dy * dh / m_nHeight);
  emit ROIMoved(roi);
}

void ImageDrawingBoard::PickROI(const QPoint& parentPoint)
{
  TrackView* view = View();
  if (!view)
    return;
  // The third coordinate is this board's slice. Where the click misses the image in one direction,
  // the current slice of that axis is used.
  int voxel[3] = {m_nSlice[0], m_nSlice[1], m_nSlice[2]};
  const QPoint p = ClientToImage(parentPoint, false);
  if (p.x() >= 0 && p.x() < m_nWidth)
    voxel[m_nHAxis] = p.x();
  if (p.y() >= 0 && p.y() < m_nHeight)
    voxel[m_nVAxis] = m_nAxis == 2 ? p.y() : m_nHeight - 1 - p.y();
  const QList<ROI*> rois = view->PickROIByVoxel(voxel);
  if (rois.isEmpty())
    return;
  if (rois.size() == 1)
  {
    ROI* roi = rois.first();
    view->SetCurrentROI(roi);
    // The rebuild also refreshes m_bROIOnSlice for the newly chosen ROI, which the drag that
    // follows depends on. For spheres and disks painting does that.
    if (roi->m_nType != ROITypeSphere && roi->m_nType != ROITypeDisk)
      UpdateROI(true);
    return;
  }
  // Several: the user chooses. The menu pops up without blocking and deletes itself when closed.
  QMenu* menu = BuildPickMenu(rois).release();
  // The unique_ptr has let go of the menu, which must outlive this function while it is open, so
  // closing it has to delete it.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(mapToGlobal(parentPoint - pos()));
}

// The caller owns the menu, but the board is also its parent and would delete it if it were still
// open when the board goes.
std::unique_ptr<QMenu> ImageDrawingBoard::BuildPickMenu(const QList<ROI*>& rois)
{
  auto menu = std::make_unique<QMenu>(this);
  for (ROI* roi : rois)
  {
    QAction* action = menu->addAction(roi->CreateIcon(), roi->GetName());
    // By id: the ROI may go while the menu is open.
    action->setData(roi->GetID());
    connect(action, &QAction::triggered, this, &ImageDrawingBoard::OnPickROI);
  }
  return menu;
}

void ImageDrawingBoard::OnPickROI()
{
  auto* action = qobject_cast<QAction*>(sender());
  TrackView* view = View();
  if (!action || !view)
    return;
  // The lookup by id may find nothing if the ROI was removed meanwhile; the choice is then
  // ignored.
  if (ROI* roi = view->GetROI(action->data().toInt()))
    view->SetCurrentROI(roi);
}
