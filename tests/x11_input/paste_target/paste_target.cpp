// A small X text client: one window that, on Control+V, asks for the CLIPBOARD as UTF-8 text
// and prints "paste:<text>" on its own line (newlines in the text as \n). Prints
// "ready <window id>" once mapped. Runs until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <string>

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "paste_target: no display\n");
    return 1;
  }
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 50, 50, 400, 200, 0, 0, 0xffffff);
  XSelectInput(d, w, KeyPressMask | StructureNotifyMask | FocusChangeMask);
  XStoreName(d, w, "paste_target");
  XMapWindow(d, w);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom property = XInternAtom(d, "PASTE_TARGET", False);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify) {
      std::printf("ready %lu\n", static_cast<unsigned long>(w));
    } else if (e.type == FocusIn) {
      std::printf("focus\n");
    } else if (e.type == KeyPress) {
      KeySym sym = XLookupKeysym(&e.xkey, 0);
      std::printf("key %lu state %u\n", static_cast<unsigned long>(sym), e.xkey.state);
      if (sym == XK_v && (e.xkey.state & ControlMask))
        XConvertSelection(d, clipboard, utf8, property, w, e.xkey.time);
    } else if (e.type == SelectionNotify) {
      if (e.xselection.property == None) {
        std::printf("paste-failed\n");
      } else {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &data);
        std::string text(data ? reinterpret_cast<char*>(data) : "", count);
        if (data) XFree(data);
        std::string escaped;
        for (char c : text) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        std::printf("paste:%s\n", escaped.c_str());
      }
    }
    std::fflush(stdout);
  }
}
