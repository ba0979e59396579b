#pragma once

#include <QObject>

#include <QVTKInteractor.h>

// The interactor of the render widget. VTK's Qt interactor already drives VTK timers with Qt timers
// (a repeating QTimer per VTK timer; one-shot VTK timers are destroyed after their first tick) and
// refuses to run its own event loop; this one adds the two signals around every render that an
// interactor style or the widget asks for, so that everything that follows the camera (orientation
// marker, cut plane, side-by-side stereo, linked windows, peers) can catch up.
class VelumineInteractor : public QObject, public QVTKInteractor
{
  Q_OBJECT

public:
  static VelumineInteractor* New();
  vtkTypeMacro(VelumineInteractor, QVTKInteractor);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  // RenderRequestedByInteractor(), the render, then RenderTriggeredByInteractor(); nothing while disabled.
  void Render() override;

signals:
  void RenderTriggeredByInteractor();
  void RenderRequestedByInteractor();

protected:
  VelumineInteractor();
  ~VelumineInteractor() override;

private:
  VelumineInteractor(const VelumineInteractor&) = delete;
  void operator=(const VelumineInteractor&) = delete;
};
