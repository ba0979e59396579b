/*
 * Ties a VTK render window to a Qt widget through an interactor, and relays that interactor's two
 * render signals as the widget's own. The interactor goes onto a window before the base class
 * receives it, and the relay is cut before a window change and remade after it. Input runs from
 * event() through Qt's dispatch to a virtual handler, then through ForwardToInteractor() and the
 * adapter to VTK. Key presses skip Qt's dispatch and go directly to their handler.
 */
#include "QVTKWidget.h"

#include "VelumineInteractor.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVTKInteractorAdapter.h>

#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkInteractorStyleTrackballCamera.h>
#include <vtkNew.h>

// Static because the constructor calls it to build the base class, before m_bUseTDx is
// initialised; the flag therefore comes in as an argument.
vtkSmartPointer<vtkGenericOpenGLRenderWindow> QVTKWidget::NewRenderWindow(bool bUseTDx)
{
  auto window = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
  InstallInteractor(window, bUseTDx);
  return window;
}

void QVTKWidget::InstallInteractor(vtkRenderWindow* window, bool bUseTDx)
{
  vtkNew<VelumineInteractor> interactor;
  interactor->SetUseTDx(bUseTDx);
  interactor->SetRenderWindow(window); // the window keeps the interactor alive
  // Initialize() enables the interactor; until then ForwardToInteractor() and
  // VelumineInteractor::Render() do nothing.
  interactor->Initialize();
  vtkNew<vtkInteractorStyleTrackballCamera> style;
  interactor->SetInteractorStyle(style);
}

// The base would bind a window with VTK's own interactor when given none.
QVTKWidget::QVTKWidget(QWidget* parent, Qt::WindowFlags flags)
    : QVTKOpenGLNativeWidget(NewRenderWindow(false).GetPointer(), parent, flags),
      m_adapter(new QVTKInteractorAdapter(this))
{
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // The first window went directly to the base constructor, not through SetRenderWindow(), so its
  // signals are connected here.
  ConnectInteractor();
}

QVTKWidget::~QVTKWidget()
{
  // Cut before the base destructor runs, so a render during teardown, or by a window that outlives
  // the widget, reaches no half-destroyed object.
  DisconnectInteractor();
}

void QVTKWidget::SetRenderWindow(vtkGenericOpenGLRenderWindow* window)
{
  if (window == RenderWindow.GetPointer())
    return;
  DisconnectInteractor();
  // A window that brings its own interactor keeps it; if that is not a VelumineInteractor, no
  // render signals are relayed.
  if (window && !window->GetInteractor())
    InstallInteractor(window, m_bUseTDx);
  setRenderWindow(window);
  ConnectInteractor();
}

vtkGenericOpenGLRenderWindow* QVTKWidget::GetRenderWindow()
{
  if (!RenderWindow)
    SetRenderWindow(NewRenderWindow(m_bUseTDx));
  return RenderWindow;
}

VelumineInteractor* QVTKWidget::GetInteractor()
{
  // Going through GetRenderWindow() means that this call, too, binds a new window when there is
  // none.
  return VelumineInteractor::SafeDownCast(GetRenderWindow()->GetInteractor());
}

void QVTKWidget::ConnectInteractor()
{
  VelumineInteractor* interactor =
      RenderWindow ? VelumineInteractor::SafeDownCast(RenderWindow->GetInteractor()) : nullptr;
  if (!interactor)
    return;
  // Direct connections run the receivers inside Render(), so the requested signal is handled
  // before the picture is drawn.
  m_connRequested = connect(interactor, &VelumineInteractor::RenderRequestedByInteractor, this,
                            &QVTKWidget::RenderRequestedByInteractor, Qt::DirectConnection);
  m_connTriggered = connect(interactor, &VelumineInteractor::RenderTriggeredByInteractor, this,
                            &QVTKWidget::RenderTriggeredByInteractor, Qt::DirectConnection);
}

void QVTKWidget::DisconnectInteractor()
{
  // The stored handles work even if the window has since changed interactors, and disconnecting an
  // empty one does nothing.
  disconnect(m_connRequested);
  disconnect(m_connTriggered);
}

bool QVTKWidget::event(QEvent* event)
{
  switch (event->type())
  {
  case QEvent::KeyPress:
  {
    // Straight to the handler, without Qt's Tab focus step: Tab is a key like any other here.
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    keyPressEvent(keyEvent);
    // If a handler ignores the key, this is false and Qt offers the key to the parent widget.
    return keyEvent->isAccepted();
  }
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::MouseMove:
  case QEvent::Wheel:
  case QEvent::KeyRelease:
  case QEvent::FocusIn:
  case QEvent::FocusOut:
  case QEvent::Enter:
  case QEvent::Leave:
  case QEvent::ContextMenu:
  case QEvent::DragEnter:
  case QEvent::DragMove:
  case QEvent::DragLeave:
  case QEvent::Drop:
    // The base widget would hand these to VTK before any handler runs; ours reach VTK through the
    // virtual handlers instead, after whatever a subclass does first.
    return QOpenGLWidget::event(event);
  default:
    return QVTKOpenGLNativeWidget::event(event);
  }
}

bool QVTKWidget::ForwardToInteractor(QEvent* event)
{
  vtkRenderWindowInteractor* interactor = RenderWindow ? RenderWindow->GetInteractor() : nullptr;
  if (!interactor || !interactor->GetEnabled())
    return false;
  // Refreshed per event because the ratio changes between screens: at ratio 2, Qt's x of 100 is
  // pixel 200 for VTK.
  m_adapter->SetDevicePixelRatio(static_cast<float>(effectiveDevicePixelRatio()));
  return m_adapter->ProcessEvent(event, interactor);
}

void QVTKWidget::mousePressEvent(QMouseEvent* event)
{
  // Emitted before VTK acts. The event lives only for this call, so receivers must not keep the
  // pointer or use a queued connection.
  emit mouseEvent(event);
  ForwardToInteractor(event);
}

void QVTKWidget::mouseReleaseEvent(QMouseEvent* event)
{
  ForwardToInteractor(event);
}

void QVTKWidget::mouseMoveEvent(QMouseEvent* event)
{
  ForwardToInteractor(event);
}

void QVTKWidget::wheelEvent(QWheelEvent* event)
{
  ForwardToInteractor(event);
}

void QVTKWidget::keyPressEvent(QKeyEvent* event)
{
  ForwardToInteractor(event);
}

void QVTKWidget::keyReleaseEvent(QKeyEvent* event)
{
  ForwardToInteractor(event);
}

// No QWidget step here: it would repaint, and so re-render, on every focus change.
void QVTKWidget::focusInEvent(QFocusEvent* event)
{
  ForwardToInteractor(event);
}

void QVTKWidget::focusOutEvent(QFocusEvent* event)
{
  ForwardToInteractor(event);
}

void QVTKWidget::enterEvent(QEvent* event)
{
  ForwardToInteractor(event);
}

void QVTKWidget::leaveEvent(QEvent* event)
{
  ForwardToInteractor(event);
}

void QVTKWidget::contextMenuEvent(QContextMenuEvent* event)
{
  ForwardToInteractor(event);
}

// Qt sends drag and drop events only to a widget with setAcceptDrops(true).
void QVTKWidget::dragEnterEvent(QDragEnterEvent* event)
{
  ForwardToInteractor(event);
}

void QVTKWidget::dragMoveEvent(QDragMoveEvent* event)
{
  ForwardToInteractor(event);
}

void QVTKWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
  ForwardToInteractor(event);
}

void QVTKWidget::dropEvent(QDropEvent* event)
{
  ForwardToInteractor(event);
}
