#pragma once

// Keys and mouse drags for the windows of another process on the test's X display, the way a person
// at that display would give them. The events go to the process that made the window (event mask 0),
// whatever input it selected. Include after every Qt header: Xlib defines short macro names.

#include <QRect>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <memory>

class OtherProcessInput
{
public:
  OtherProcessInput() : m_display(XOpenDisplay(nullptr)) {}
  ~OtherProcessInput()
  {
    if (m_display)
      XCloseDisplay(m_display);
  }
  OtherProcessInput(const OtherProcessInput&) = delete;
  OtherProcessInput& operator=(const OtherProcessInput&) = delete;

  bool IsOpen() const { return m_display != nullptr; }

  // A shown top-level window of the process whose title starts with the text; 0 when none.
  unsigned long FindWindow(long long pid, const QString& titleStart) const
  {
    if (!m_display)
      return 0;
    Window root = DefaultRootWindow(m_display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, root, &root, &parent, &children, &count))
      return 0;
    unsigned long found = 0;
    for (unsigned int i = count; i-- > 0 && !found;)
    {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
        continue;
      if (WindowPid(children[i]) != pid)
        continue;
      if (WindowTitle(children[i]).startsWith(titleStart))
        found = children[i];
    }
    if (children)
      XFree(children);
    return found;
  }

  // The window's place on the screen.
  QRect Geometry(unsigned long window) const
  {
    XWindowAttributes attributes;
    if (!m_display || !XGetWindowAttributes(m_display, window, &attributes))
      return QRect();
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
  }

  // Gives the window the keyboard and types Tab then Space: the next button after the focused one
  // is pressed.
  void PressNextButton(unsigned long window) const
  {
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    XSync(m_display, False);
    Key(window, XK_Tab);
    Key(window, XK_space);
    XSync(m_display, False);
  }

  // A drag with the left button held, in window coordinates.
  void Drag(unsigned long window, int x0, int y0, int x1, int y1, int steps) const
  {
    Button(window, ButtonPress, x0, y0, 0);
    for (int i = 1; i <= steps; ++i)
      Motion(window, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    Button(window, ButtonRelease, x1, y1, Button1Mask);
    XSync(m_display, False);
  }

private:
  long long WindowPid(Window window) const
  {
    const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", True);
    if (pidAtom == 0)
      return -1;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long long pid = -1;
    if (XGetWindowProperty(m_display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == 0 &&
        data && items == 1 && format == 32)
      pid = static_cast<long long>(*reinterpret_cast<unsigned long*>(data));
    if (data)
      XFree(data);
    return pid;
  }

  QString WindowTitle(Window window) const
  {
    const Atom nameAtom = XInternAtom(m_display, "_NET_WM_NAME", True);
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", True);
    QString title;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (nameAtom && utf8 &&
        XGetWindowProperty(m_display, window, nameAtom, 0, 1024, False, utf8, &type, &format, &items, &after,
                           &data) == 0 &&
        data)
      title = QString::fromUtf8(reinterpret_cast<const char*>(data), int(items));
    if (data)
      XFree(data);
    return title;
  }

  void Key(Window window, KeySym symbol) const
  {
    XKeyEvent event{};
    event.display = m_display;
    event.window = window;
    event.root = DefaultRootWindow(m_display);
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(m_display, symbol);
    event.type = KeyPress;
    XSendEvent(m_display, window, False, 0, reinterpret_cast<XEvent*>(&event));
    event.type = KeyRelease;
    XSendEvent(m_display, window, False, 0, reinterpret_cast<XEvent*>(&event));
  }

  void Button(Window window, int type, int x, int y, unsigned int state) const
  {
    const QRect place = Geometry(window);
    XButtonEvent event{};
    event.type = type;
    event.display = m_display;
    event.window = window;
    event.root = DefaultRootWindow(m_display);
    event.time = CurrentTime;
    event.x = x;
    event.y = y;
    event.x_root = place.x() + x;
    event.y_root = place.y() + y;
    event.state = state;
    event.button = Button1;
    event.same_screen = True;
    XSendEvent(m_display, window, False, 0, reinterpret_cast<XEvent*>(&event));
  }

  void Motion(Window window, int x, int y) const
  {
    const QRect place = Geometry(window);
    XMotionEvent event{};
    event.type = MotionNotify;
    event.display = m_display;
    event.window = window;
    event.root = DefaultRootWindow(m_display);
    event.time = CurrentTime;
    event.x = x;
    event.y = y;
    event.x_root = place.x() + x;
    event.y_root = place.y() + y;
    event.state = Button1Mask;
    event.same_screen = True;
    XSendEvent(m_display, window, False, 0, reinterpret_cast<XEvent*>(&event));
  }

  Display* m_display;
};

// Xlib's short names would clash with the code that follows.
#undef None
#undef Bool
#undef Status
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
#undef Unsorted
#undef Always
#undef Success
#undef CursorShape
#undef GrayScale
#undef FontChange
#undef True
#undef False
