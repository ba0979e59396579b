#pragma once

#include <vtkCallbackCommand.h>
#include <vtkNew.h>
#include <vtkObject.h>

#include <functional>
#include <utility>

// Calls a function for one VTK event of an object for as long as it lives.
class Observer
{
public:
  Observer(vtkObject* subject, unsigned long event, std::function<void()> fn)
      : m_subject(subject), m_fn(std::move(fn))
  {
    m_command->SetClientData(this);
    m_command->SetCallback([](vtkObject*, unsigned long, void* self, void*)
                           { static_cast<Observer*>(self)->m_fn(); });
    m_tag = subject->AddObserver(event, m_command, 1.0); // ahead of the interactor style
  }
  ~Observer() { m_subject->RemoveObserver(m_tag); }

private:
  vtkObject* m_subject;
  std::function<void()> m_fn;
  vtkNew<vtkCallbackCommand> m_command;
  unsigned long m_tag = 0;
};
