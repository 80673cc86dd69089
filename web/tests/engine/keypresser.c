/* Presses key chords on the X server through XTest from one long-running process, so a
 * benchmark times the press itself and not the start of a helper program per press.
 * Reads one chord a line on stdin ("ctrl+shift+b", "Escape"); for each, answers one line:
 * the wall-clock time in milliseconds (CLOCK_REALTIME, as a page's performance.timeOrigin)
 * just before the press was flushed to the server, or "error <chord>". */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static double wall_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static KeySym keysym_of(const char *name) {
  if (!strcmp(name, "ctrl")) return XK_Control_L;
  if (!strcmp(name, "shift")) return XK_Shift_L;
  if (!strcmp(name, "alt")) return XK_Alt_L;
  if (!strcmp(name, "super")) return XK_Super_L;
  return XStringToKeysym(name);
}

int main(void) {
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "keypresser: cannot open the display\n");
    return 1;
  }
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = 0;
    KeyCode codes[8];
    int count = 0;
    int bad = 0;
    char chord[256];
    strcpy(chord, line);
    for (char *part = strtok(chord, "+"); part && count < 8; part = strtok(NULL, "+")) {
      KeySym sym = keysym_of(part);
      KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
      if (!code) bad = 1;
      codes[count++] = code;
    }
    if (bad || count == 0) {
      printf("error %s\n", line);
      fflush(stdout);
      continue;
    }
    for (int i = 0; i < count - 1; i++) XTestFakeKeyEvent(display, codes[i], True, CurrentTime);
    XSync(display, False);
    double at = wall_ms();
    XTestFakeKeyEvent(display, codes[count - 1], True, CurrentTime);
    XFlush(display);
    for (int i = count - 1; i >= 0; i--) XTestFakeKeyEvent(display, codes[i], False, CurrentTime);
    XSync(display, False);
    printf("%.3f\n", at);
    fflush(stdout);
  }
  XCloseDisplay(display);
  return 0;
}
