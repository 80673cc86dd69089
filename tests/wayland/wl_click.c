// quorvel-test-wl-click X Y WIDTH HEIGHT [COUNT]: moves a virtual pointer of the compositor
// (wlroots) to X, Y of an output of WIDTH x HEIGHT and clicks the left button COUNT times
// (1 by default, 90 ms apart), as a user's mouse would.
// quorvel-test-wl-click --hold: plugs a virtual pointer into the seat and keeps it there until
// standard input ends, so the seat has a pointer as with a mouse attached (tests move it with
// `swaymsg seat - cursor set X Y`); prints "ready" once the compositor has it.
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, wl_seat_interface.name) == 0 && !seat)
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static uint32_t now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// Moves the new pointer to the point of the arguments and clicks.
static void click(struct wl_display* display, struct zwlr_virtual_pointer_v1* pointer, int argc, char** argv) {
  uint32_t x = (uint32_t)atoi(argv[1]), y = (uint32_t)atoi(argv[2]);
  uint32_t w = (uint32_t)atoi(argv[3]), h = (uint32_t)atoi(argv[4]);
  int count = argc > 5 ? atoi(argv[5]) : 1;
  usleep(300 * 1000);  // clients learn of the new pointer before it moves
  zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, w, h);
  zwlr_virtual_pointer_v1_frame(pointer);
  wl_display_roundtrip(display);
  usleep(150 * 1000);
  for (int i = 0; i < count; ++i) {
    if (i) usleep(90 * 1000);
    zwlr_virtual_pointer_v1_button(pointer, now_ms(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_flush(display);
    usleep(30 * 1000);
    zwlr_virtual_pointer_v1_button(pointer, now_ms(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
    wl_display_roundtrip(display);
  }
  usleep(100 * 1000);
}

int main(int argc, char** argv) {
  const int hold = argc == 2 && strcmp(argv[1], "--hold") == 0;
  if (argc < 5 && !hold) {
    fprintf(stderr, "usage: %s X Y WIDTH HEIGHT [COUNT] | --hold\n", argv[0]);
    return 2;
  }
  struct wl_display* display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "no Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (!manager) {
    fprintf(stderr, "the compositor offers no virtual pointer\n");
    return 1;
  }
  struct zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  wl_display_roundtrip(display);
  if (hold) {
    printf("ready\n");
    fflush(stdout);
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
  } else {
    click(display, pointer, argc, argv);
  }
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
