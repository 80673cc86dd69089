// firstpaint NAME MS PROGRAM [ARGS...]: starts PROGRAM, waits until a window named NAME is
// viewable, then reads its pixels as the X server holds them, as often as it can, until MS
// milliseconds after the start. Prints "mapped <ms>" and one line per frame:
// "frame <ms since the start> <share of pixels of the background colour> <width>x<height>",
// the background being the colour of that frame's bottom-right corner (a blank frame is all
// background). With
// FIRSTPAINT_PPM set, the first frame with less than FIRSTPAINT_SHARE (0.97) of background is
// written there as a PPM picture. The program is left running; its pid is printed first.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int ignore_errors(Display *d, XErrorEvent *e) { (void)d; (void)e; return 0; }

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// The first viewable window named `name` under `w` (a window or one of its children).
static Window find(Display *d, Window w, const char *name) {
  char *title = NULL;
  if (XFetchName(d, w, &title) && title) {
    int same = strcmp(title, name) == 0;
    XFree(title);
    XWindowAttributes a;
    if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  Window root, parent, *kids = NULL;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n && !found; i++) found = find(d, kids[i], name);
    if (kids) XFree(kids);
  }
  return found;
}

static int near(unsigned long a, unsigned long b) {
  for (int s = 0; s < 24; s += 8) {
    int x = (int)((a >> s) & 0xff), y = (int)((b >> s) & 0xff);
    if (abs(x - y) > 3) return 0;
  }
  return 1;
}

static void write_ppm(const char *path, XImage *img) {
  FILE *f = fopen(path, "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", img->width, img->height);
  for (int y = 0; y < img->height; y++)
    for (int x = 0; x < img->width; x++) {
      unsigned long p = XGetPixel(img, x, y);
      unsigned char rgb[3] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p};
      fwrite(rgb, 1, 3, f);
    }
  fclose(f);
}

int main(int argc, char **argv) {
  if (argc < 4) { fprintf(stderr, "usage: firstpaint NAME MS PROGRAM [ARGS...]\n"); return 2; }
  Display *d = XOpenDisplay(NULL);
  if (!d) { fprintf(stderr, "firstpaint: no display\n"); return 1; }
  XSetErrorHandler(ignore_errors);
  const char *name = argv[1];
  double span = atof(argv[2]);
  const char *ppm = getenv("FIRSTPAINT_PPM");
  double share_limit = getenv("FIRSTPAINT_SHARE") ? atof(getenv("FIRSTPAINT_SHARE")) : 0.97;
  double start = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  printf("pid %d\n", (int)pid);
  fflush(stdout);
  Window w = 0;
  while (!w && now_ms() - start < span) {
    w = find(d, DefaultRootWindow(d), name);
    if (!w) usleep(2000);
  }
  if (!w) { printf("never mapped\n"); return 0; }
  printf("mapped %.1f\n", now_ms() - start);
  int written = 0;
  while (now_ms() - start < span) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
    XImage *img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) continue;
    double at = now_ms() - start;
    unsigned long background = XGetPixel(img, img->width - 1, img->height - 1) & 0xffffff;
    long same = 0;
    for (int y = 0; y < img->height; y++)
      for (int x = 0; x < img->width; x++)
        if (near(XGetPixel(img, x, y) & 0xffffff, background)) same++;
    double share = (double)same / ((double)img->width * img->height);
    printf("frame %.1f %.4f %dx%d\n", at, share, img->width, img->height);
    fflush(stdout);
    if (ppm && !written && share < share_limit) {
      write_ppm(ppm, img);
      written = 1;
    }
    XDestroyImage(img);
  }
  XCloseDisplay(d);
  return 0;
}
