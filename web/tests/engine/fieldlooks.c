// fieldlooks WINDOW X Y W H MS: reads the rectangle (X, Y, W, H) of the X window WINDOW (a
// number) as the X server holds it, about every 2 ms for MS milliseconds, and prints one line
// each time its pixels differ from the last grab: "look <wall-clock ms> <hash>" (the clock of
// keypresser.c, CLOCK_REALTIME). The first grab is printed too; "ready" comes before it.
// With "ppm" for MS it prints the rectangle once as a binary PPM (P6) instead.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int ignore_errors(Display *d, XErrorEvent *e) { (void)d; (void)e; return 0; }

static int shift_of(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) { mask >>= 1; s++; }
  return s;
}

static int print_ppm(XImage *img) {
  int rs = shift_of(img->red_mask), gs = shift_of(img->green_mask), bs = shift_of(img->blue_mask);
  printf("P6\n%d %d\n255\n", img->width, img->height);
  for (int y = 0; y < img->height; y++)
    for (int x = 0; x < img->width; x++) {
      unsigned long p = XGetPixel(img, x, y);
      putchar((int)((p & img->red_mask) >> rs));
      putchar((int)((p & img->green_mask) >> gs));
      putchar((int)((p & img->blue_mask) >> bs));
    }
  return fflush(stdout) == 0 ? 0 : 1;
}

static double clock_ms(clockid_t id) {
  struct timespec t;
  clock_gettime(id, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
  if (argc != 7) { fprintf(stderr, "usage: fieldlooks WINDOW X Y W H MS\n"); return 2; }
  Display *d = XOpenDisplay(NULL);
  if (!d) { fprintf(stderr, "fieldlooks: no display\n"); return 1; }
  XSetErrorHandler(ignore_errors);
  Window w = (Window)strtoul(argv[1], NULL, 0);
  int x = atoi(argv[2]), y = atoi(argv[3]);
  unsigned width = (unsigned)atoi(argv[4]), height = (unsigned)atoi(argv[5]);
  if (!strcmp(argv[6], "ppm")) {
    XImage *img = XGetImage(d, w, x, y, width, height, AllPlanes, ZPixmap);
    if (!img) { fprintf(stderr, "fieldlooks: no image\n"); return 1; }
    return print_ppm(img);
  }
  double span = atof(argv[6]);
  printf("ready\n");
  fflush(stdout);
  double start = clock_ms(CLOCK_MONOTONIC), next = start;
  uint64_t last = 0;
  int first = 1;
  while (clock_ms(CLOCK_MONOTONIC) - start < span) {
    double at = clock_ms(CLOCK_REALTIME);
    XImage *img = XGetImage(d, w, x, y, width, height, AllPlanes, ZPixmap);
    if (img) {
      uint64_t h = 1469598103934665603ull;  // FNV-1a over the rows' pixels
      for (unsigned r = 0; r < height; r++) {
        const unsigned char *row = (const unsigned char *)img->data + (size_t)r * img->bytes_per_line;
        for (unsigned i = 0; i < width * (unsigned)(img->bits_per_pixel / 8); i++) h = (h ^ row[i]) * 1099511628211ull;
      }
      XDestroyImage(img);
      if (first || h != last) {
        printf("look %.3f %016llx\n", at, (unsigned long long)h);
        fflush(stdout);
      }
      first = 0;
      last = h;
    }
    next += 2.0;
    double wait = next - clock_ms(CLOCK_MONOTONIC);
    if (wait > 0) {
      struct timespec t = {0, (long)(wait * 1e6)};
      nanosleep(&t, NULL);
    } else {
      next = clock_ms(CLOCK_MONOTONIC);
    }
  }
  XCloseDisplay(d);
  return 0;
}
