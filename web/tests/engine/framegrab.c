// framegrab WINDOW MS: waits until the X window WINDOW (a number) is mapped, then reads its
// pixels as the X server holds them, as often as it can for MS milliseconds, and prints one
// line per frame: "frame <ms since the map> <share of white pixels> <width>x<height>".
// "ready" is printed once it is watching. Light: red, green and blue all 0xf8 or more (white).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int ignore_errors(Display *d, XErrorEvent *e) { (void)d; (void)e; return 0; }

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static int shift_of(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) { mask >>= 1; s++; }
  return s;
}

int main(int argc, char **argv) {
  if (argc != 3) { fprintf(stderr, "usage: framegrab WINDOW MS\n"); return 2; }
  Display *d = XOpenDisplay(NULL);
  if (!d) { fprintf(stderr, "framegrab: no display\n"); return 1; }
  XSetErrorHandler(ignore_errors);
  Window w = (Window)strtoul(argv[1], NULL, 0);
  double span = atof(argv[2]);
  XSelectInput(d, w, StructureNotifyMask);
  XSync(d, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify && e.xmap.window == w) break;
  }
  double start = now_ms();
  while (now_ms() - start < span) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
    XImage *img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) continue;
    int rs = shift_of(img->red_mask), gs = shift_of(img->green_mask), bs = shift_of(img->blue_mask);
    long light = 0;
    for (int y = 0; y < img->height; y++)
      for (int x = 0; x < img->width; x++) {
        unsigned long p = XGetPixel(img, x, y);
        unsigned r = (p & img->red_mask) >> rs, g = (p & img->green_mask) >> gs, b = (p & img->blue_mask) >> bs;
        if (r >= 0xf8 && g >= 0xf8 && b >= 0xf8) light++;
      }
    printf("frame %.1f %.4f %dx%d\n", now_ms() - start, (double)light / ((double)img->width * img->height), img->width, img->height);
    fflush(stdout);
    XDestroyImage(img);
  }
  XCloseDisplay(d);
  return 0;
}
