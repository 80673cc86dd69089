/* quorvel-focus-client (builds made for tests): a small X window that takes the input focus
 * and records the text typed into it and the text pasted into it with Control+V (the
 * clipboard, as UTF-8). Standard output: {"ready":true,"window":ID} once mapped, then
 * {"text":"..."} with the whole text after every change. Ends on SIGTERM or when the X
 * connection closes. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Typed text, kept NUL-terminated; length excludes the NUL. It starts NULL, and realloc of NULL
   allocates. */
static char *text;
static size_t length, capacity;

static void append(const char *bytes, size_t n) {
  /* The +1 leaves room for the NUL; the new capacity is twice the need, e.g. length 0 and n 5 give
     12. */
  if (length + n + 1 > capacity) {
    capacity = (length + n + 1) * 2;
    text = realloc(text, capacity);
    if (!text) exit(1);
  }
  memcpy(text + length, bytes, n);
  length += n;
  text[length] = '\0';
}

static void report(void) {
  fputs("{\"text\":\"", stdout);
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = (unsigned char)text[i];
    if (c == '"' || c == '\\') printf("\\%c", c);
    else if (c < 0x20) printf("\\u%04x", c);
    else putchar(c);
  }
  fputs("\"}\n", stdout);
  fflush(stdout);
}

int main(void) {
  Display *dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "quorvel-focus-client: cannot open the display\n");
    return 1;
  }
  int screen = DefaultScreen(dpy);
  Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 40, 40, 400, 200, 1,
                                   BlackPixel(dpy, screen), WhitePixel(dpy, screen));
  XStoreName(dpy, win, "Quorvel focus client");
  XSelectInput(dpy, win, KeyPressMask | StructureNotifyMask | FocusChangeMask);
  Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom target = XInternAtom(dpy, "QUORVEL_FOCUS_PASTE", False);
  XMapRaised(dpy, win);

  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == MapNotify) {
      /* The focus is taken at map time, and only then is the window id printed for the test. */
      XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
      printf("{\"ready\":true,\"window\":%lu}\n", (unsigned long)win);
      fflush(stdout);
    } else if (ev.type == KeyPress) {
      char buf[32];
      KeySym sym = NoSymbol;
      int n = XLookupString(&ev.xkey, buf, sizeof buf, &sym, NULL);
      /* Control+V asks for the clipboard as UTF-8 into a property on this window; the data arrives
         later as SelectionNotify. */
      if ((ev.xkey.state & ControlMask) && (sym == XK_v || sym == XK_V)) {
        XConvertSelection(dpy, clipboard, utf8, target, win, ev.xkey.time);
      } else if (sym == XK_Return || sym == XK_KP_Enter) {
        append("\n", 1);
        report();
      } else if (sym == XK_BackSpace) {
        /* Removes a single byte, which can be part of a multi-byte UTF-8 character. */
        if (length > 0) text[--length] = '\0';
        report();
      } else if (n > 0 && !(ev.xkey.state & ControlMask) && (unsigned char)buf[0] >= 0x20) {
        append(buf, (size_t)n);
        report();
      }
    } else if (ev.type == SelectionNotify && ev.xselection.property == target) {
      Atom type;
      int format;
      unsigned long items, rest;
      unsigned char *data = NULL;
      /* Reads up to 1 << 24 four-byte units and deletes the property (True); only 8-bit data is
         appended. */
      if (XGetWindowProperty(dpy, win, target, 0, 1 << 24, True, AnyPropertyType, &type, &format,
                             &items, &rest, &data) == Success && data && format == 8) {
        append((const char *)data, items);
        report();
      }
      if (data) XFree(data);
    }
  }
}
