// damagecount WINDOW MS: waits until the X window WINDOW (a number) is mapped, then for MS
// milliseconds prints one line per drawing the X server reports for it: "damage <epoch ms>".
// Each report is taken back at once, so one line stands for one flush of the window's
// content (a frame). "ready" is printed once it is watching, "mapped <epoch ms>" at the map.
// damagecount WINDOW MS rects: prints every damaged rectangle instead, as
// "rect <epoch ms> <x> <y> <width> <height>", to see what each frame draws.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int ignore_errors(Display *d, XErrorEvent *e) { (void)d; (void)e; return 0; }

static double epoch_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) { fprintf(stderr, "usage: damagecount WINDOW MS [rects]\n"); return 2; }
  int rects = argc == 4;
  Display *d = XOpenDisplay(NULL);
  if (!d) { fprintf(stderr, "damagecount: no display\n"); return 1; }
  int event_base, error_base;
  if (!XDamageQueryExtension(d, &event_base, &error_base)) { fprintf(stderr, "damagecount: no DAMAGE\n"); return 1; }
  XSetErrorHandler(ignore_errors);
  Window w = (Window)strtoul(argv[1], NULL, 0);
  double span = atof(argv[2]);
  XSelectInput(d, w, StructureNotifyMask);
  Damage damage = XDamageCreate(d, w, rects ? XDamageReportRawRectangles : XDamageReportNonEmpty);
  XSync(d, False);
  printf("ready\n");
  fflush(stdout);
  double start = 0;
  for (;;) {
    if (start > 0 && epoch_ms() - start >= span) break;
    if (start > 0 && !XPending(d)) {
      struct timespec pause = {0, 1000000};
      nanosleep(&pause, NULL);
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify && e.xmap.window == w && start == 0) {
      start = epoch_ms();
      printf("mapped %.1f\n", start);
    } else if (e.type == event_base + XDamageNotify) {
      XDamageNotifyEvent *n = (XDamageNotifyEvent *)&e;
      if (!rects) XDamageSubtract(d, damage, None, None);
      if (start > 0 && rects)
        printf("rect %.1f %d %d %d %d\n", epoch_ms(), n->area.x, n->area.y, n->area.width, n->area.height);
      else if (start > 0)
        printf("damage %.1f\n", epoch_ms());
    }
    fflush(stdout);
  }
  XDamageDestroy(d, damage);
  XCloseDisplay(d);
  return 0;
}
