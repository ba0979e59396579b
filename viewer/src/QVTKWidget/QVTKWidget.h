#pragma once

#include <QMetaObject>
#include <QVTKOpenGLNativeWidget.h>

#include <vtkSmartPointer.h>

class QVTKInteractorAdapter;
class VelumineInteractor;
class vtkGenericOpenGLRenderWindow;
class vtkRenderWindow;

// The Qt widget that shows a VTK render window. Built on VTK's native OpenGL widget (Qt creates the
// window and its GL surface); what this class adds is the viewer's own interactor with its render
// signals, and an input path in which the widget's virtual handlers see every event before VTK
// does, so that subclasses can act first or keep an event from VTK altogether.
class QVTKWidget : public QVTKOpenGLNativeWidget
{
  Q_OBJECT

public:
  explicit QVTKWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~QVTKWidget() override;

  // Binds a render window; one without an interactor gets a VelumineInteractor with the
  // trackball-camera style. Null unbinds.
  virtual void SetRenderWindow(vtkGenericOpenGLRenderWindow* window);
  // Never null: binds a fresh window when there is none.
  virtual vtkGenericOpenGLRenderWindow* GetRenderWindow();
  // The bound window's interactor when it is ours, else null.
  virtual VelumineInteractor* GetInteractor();

  // Handed to every interactor the widget creates; VTK 9 has no 3-D mouse support here, so it
  // changes nothing else.
  void SetUseTDx(bool bUse) { m_bUseTDx = bUse; }
  bool GetUseTDx() const { return m_bUseTDx; }

signals:
  // Every mouse press, also while the interactor is disabled.
  void mouseEvent(QMouseEvent* event);
  // Relayed from the interactor around every interactive render; code that moves the camera itself
  // emits RenderTriggeredByInteractor() so that whatever follows the camera catches up.
  void RenderTriggeredByInteractor();
  void RenderRequestedByInteractor();

protected:
  bool event(QEvent* event) override;

  // Each hands the event to the interactor when it is enabled.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  // True when the interactor took the event.
  bool ForwardToInteractor(QEvent* event);

private:
  static vtkSmartPointer<vtkGenericOpenGLRenderWindow> NewRenderWindow(bool bUseTDx);
  static void InstallInteractor(vtkRenderWindow* window, bool bUseTDx);
  void ConnectInteractor();
  void DisconnectInteractor();

  bool m_bUseTDx = false;
  QVTKInteractorAdapter* m_adapter;
  QMetaObject::Connection m_connRequested;
  QMetaObject::Connection m_connTriggered;
};
