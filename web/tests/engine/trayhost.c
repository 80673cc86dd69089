/* A minimal system-tray host (the XEmbed tray protocol) for tests under Xvfb: it owns
 * _NET_SYSTEM_TRAY_S0, docks every icon that asks into one strip at the given place and
 * prints "docked X Y W H" (root coordinates of the icon) for each.
 *
 *   trayhost X Y          (the strip's top-left corner; icons are 24 x 24)
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs a one-strip tray host: it creates an override-redirect strip window at X,Y, marks it
   horizontal, claims the tray selection and announces itself on the root window, then prints
   "ready". The event loop then handles only dock requests. Each one reparents the icon into the
   next 24-pixel slot, resizes it, sends the XEmbed embedded notice and maps it. The loop never
   exits. */
#define ICON 24
#define MAX_ICONS 8

/* data.l[2] stays zero from the memset, so the notice carries only the opcode, the embedder window
   and version 0. */
static void send_embedded_notify(Display* d, Window icon, Window embedder, Atom xembed) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = icon;
  e.xclient.message_type = xembed;
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = 0; /* XEMBED_EMBEDDED_NOTIFY */
  e.xclient.data.l[3] = (long)embedder;
  e.xclient.data.l[4] = 0; /* protocol version */
  XSendEvent(d, icon, False, NoEventMask, &e);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: trayhost X Y\n");
    return 2;
  }
  /* atoi yields 0 for non-numeric text, so bad arguments put the strip at the root's top-left
     corner. */
  int x = atoi(argv[1]), y = atoi(argv[2]);
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "trayhost: no display\n");
    return 1;
  }
  int screen = DefaultScreen(d);
  Window root = RootWindow(d, screen);
  XSetWindowAttributes attrs;
  attrs.override_redirect = True;
  attrs.background_pixel = 0x303030;
  Window strip = XCreateWindow(d, root, x, y, ICON * MAX_ICONS, ICON, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  XSelectInput(d, strip, SubstructureNotifyMask | StructureNotifyMask);
  XMapRaised(d, strip);

  Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
  Atom opcode = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
  Atom manager = XInternAtom(d, "MANAGER", False);
  Atom xembed = XInternAtom(d, "_XEMBED", False);
  Atom orientation = XInternAtom(d, "_NET_SYSTEM_TRAY_ORIENTATION", False);
  long horizontal = 0;
  XChangeProperty(d, strip, orientation, XA_CARDINAL, 32, PropModeReplace, (unsigned char*)&horizontal, 1);

  XSetSelectionOwner(d, selection, strip, CurrentTime);
  /* Reading the owner back is how a refused claim is detected, since XSetSelectionOwner returns no
     status for it. */
  if (XGetSelectionOwner(d, selection) != strip) {
    fprintf(stderr, "trayhost: another tray owns the selection\n");
    return 1;
  }
  XEvent announce;
  memset(&announce, 0, sizeof announce);
  announce.xclient.type = ClientMessage;
  announce.xclient.window = root;
  announce.xclient.message_type = manager;
  announce.xclient.format = 32;
  announce.xclient.data.l[0] = CurrentTime;
  announce.xclient.data.l[1] = (long)selection;
  announce.xclient.data.l[2] = (long)strip;
  /* The MANAGER message goes to the root with StructureNotifyMask so icons already waiting for a
     tray learn of this one. */
  XSendEvent(d, root, False, StructureNotifyMask, &announce);
  XFlush(d);
  printf("ready\n");
  fflush(stdout);

  int docked = 0;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    /* Opcode 0 in data.l[1] is a dock request, and data.l[2] names the icon window. */
    if (e.type == ClientMessage && e.xclient.message_type == opcode && e.xclient.data.l[1] == 0) {
      Window icon = (Window)e.xclient.data.l[2];
      /* Requests beyond the eighth are dropped without printing anything. */
      if (docked >= MAX_ICONS) continue;
      /* The third icon has docked equal to 2, so ix is 48 and the printed x is X+48. */
      int ix = docked * ICON;
      XSelectInput(d, icon, StructureNotifyMask);
      XReparentWindow(d, icon, strip, ix, 0);
      XResizeWindow(d, icon, ICON, ICON);
      send_embedded_notify(d, icon, strip, xembed);
      XMapRaised(d, icon);
      /* Syncing before printing means the icon is already placed when the test reads the line. */
      XSync(d, False);
      printf("docked %d %d %d %d\n", x + ix, y, ICON, ICON);
      fflush(stdout);
      docked++;
    }
  }
}
