// quorvel-test-kwin-keys [--at X,Y] [KEY|TEXT]...: input of a KWin seat through its fake-input
// protocol (offered to trusted clients, or to all with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1,
// possibly only a while after the compositor started: waited for, 20 s). --at moves the
// pointer to X,Y first. A KEY (Return, Escape, Up, Down, BackSpace) is pressed and released;
// any other argument is typed (lowercase letters, digits, space). Prints "done" at the end.
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "kde-fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input* fake;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  (void)data;
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4 && !fake)
    fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static const struct {
  const char* name;
  int code;
} named[] = {{"Return", KEY_ENTER}, {"Escape", KEY_ESC}, {"Up", KEY_UP}, {"Down", KEY_DOWN}, {"BackSpace", KEY_BACKSPACE}};

// The evdev code of a character on a US layout, or -1.
static int char_code(char c) {
  static const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const int starts[] = {KEY_Q, KEY_A, KEY_Z};
  for (int r = 0; r < 3; ++r) {
    const char* at = strchr(rows[r], c);
    if (c && at) return starts[r] + (int)(at - rows[r]);
  }
  if (c == '0') return KEY_0;
  if (c >= '1' && c <= '9') return KEY_1 + (c - '1');
  if (c == ' ') return KEY_SPACE;
  return -1;
}

static void tap(struct wl_display* display, int code) {
  org_kde_kwin_fake_input_keyboard_key(fake, (uint32_t)code, 1);
  wl_display_roundtrip(display);
  usleep(20 * 1000);
  org_kde_kwin_fake_input_keyboard_key(fake, (uint32_t)code, 0);
  wl_display_roundtrip(display);
  usleep(40 * 1000);
}

int main(int argc, char** argv) {
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "no Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  for (int i = 0; i < 200 && !fake; ++i) {
    wl_display_roundtrip(display);
    if (!fake) usleep(100 * 1000);
  }
  if (!fake) {
    fprintf(stderr, "the compositor offers no org_kde_kwin_fake_input\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake, "quorvel tests", "types into the program under test");
  wl_display_roundtrip(display);
  for (int i = 1; i < argc; ++i) {
    int x = 0, y = 0;
    if (strcmp(argv[i], "--at") == 0 && i + 1 < argc && sscanf(argv[i + 1], "%d,%d", &x, &y) == 2) {
      org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_int(x), wl_fixed_from_int(y));
      wl_display_roundtrip(display);
      usleep(100 * 1000);
      ++i;
      continue;
    }
    int code = -1;
    for (size_t k = 0; k < sizeof named / sizeof named[0]; ++k)
      if (strcmp(argv[i], named[k].name) == 0) code = named[k].code;
    if (code >= 0) {
      tap(display, code);
      continue;
    }
    for (const char* c = argv[i]; *c; ++c) {
      code = char_code(*c);
      if (code < 0) {
        fprintf(stderr, "cannot type '%c'\n", *c);
        return 2;
      }
      tap(display, code);
    }
  }
  printf("done\n");
  wl_display_disconnect(display);
  return 0;
}
