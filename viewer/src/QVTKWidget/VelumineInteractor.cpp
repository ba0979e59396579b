#include "VelumineInteractor.h"

#include <vtkObjectFactory.h>

vtkObjectFactoryNewMacro(VelumineInteractor);

VelumineInteractor::VelumineInteractor() = default;

VelumineInteractor::~VelumineInteractor() = default;

void VelumineInteractor::Render()
{
  // Disabled, VTK's render step draws nothing (the widget's paints still show the last picture), so
  // nothing is announced either.
  if (!GetEnabled())
    return;
  emit RenderRequestedByInteractor();
  QVTKInteractor::Render();
  emit RenderTriggeredByInteractor();
}

void VelumineInteractor::PrintSelf(ostream& os, vtkIndent indent)
{
  QVTKInteractor::PrintSelf(os, indent);
}
