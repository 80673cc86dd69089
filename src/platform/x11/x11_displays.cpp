/*
 * Reports monitor geometry, the work area, the pointer position and a scale factor from the X
 * display. It reads RandR monitors and clips each one to the window manager's _NET_WORKAREA hint,
 * falling back to the whole screen when RandR lists none. The public methods lock mutex_ around
 * each use of the shared Xlib connection.
 */
#include "platform/x11/x11_displays.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>

namespace platform::x11 {

namespace {

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
  const std::int64_t top = std::max<std::int64_t>(a.y, b.y);
  // The sums are done in 64 bits so that x + width cannot overflow 32 bits.
  const std::int64_t right = std::min<std::int64_t>(std::int64_t(a.x) + a.width, std::int64_t(b.x) + b.width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t(a.y) + a.height, std::int64_t(b.y) + b.height);
  // Example: frame {1920,0,1920,1080} and work area {0,27,3840,1053} give {1920,27,1920,1053}.
  if (right <= left || bottom <= top) return a;  // no overlap: the work area hint is not for it
  return {std::int32_t(left), std::int32_t(top), std::uint32_t(right - left), std::uint32_t(bottom - top)};
}

}  // namespace

double desktop_scale_factor() {
  const char* env = std::getenv("GDK_SCALE");
  if (!env) return 1;
  // atoi truncates and yields 0 on garbage: "2" gives 2, "1.5" gives 1, and "0" or "abc" give 1.
  int s = std::atoi(env);
  return s >= 1 ? s : 1;
}

util::Result<std::unique_ptr<X11Displays>> X11Displays::open(const char* display_name) {
  Display* display = XOpenDisplay(display_name);
  if (!display) return util::err("cannot open the X display");
  return std::unique_ptr<X11Displays>(new X11Displays(display));
}

X11Displays::~X11Displays() { XCloseDisplay(display_); }

// The current desktop's entry of _NET_WORKAREA; none without a window manager that sets it.
std::optional<PixelRect> X11Displays::desktop_work_area() {
  Window root = DefaultRootWindow(display_);
  auto read_cardinals = [&](const char* name) -> std::vector<long> {
    Atom atom = XInternAtom(display_, name, True);
    if (atom == None) return {};
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(display_, root, atom, 0, 1024, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
      // Xlib returns format-32 data as an array of long, whatever the width of long.
      auto* values = reinterpret_cast<long*>(data);
      out.assign(values, values + count);
    }
    if (data) XFree(data);
    return out;
  };
  auto areas = read_cardinals("_NET_WORKAREA");
  if (areas.size() < 4) return std::nullopt;
  auto current = read_cardinals("_NET_CURRENT_DESKTOP");
  std::size_t desktop = current.empty() ? 0 : std::size_t(current[0]);
  // An out-of-range desktop falls back to the first entry. Example: 8 values with desktop 1 give
  // values 4 to 7, while desktop 2 falls back to values 0 to 3.
  if (desktop * 4 + 4 > areas.size()) desktop = 0;
  const long* a = &areas[desktop * 4];
  return PixelRect{std::int32_t(a[0]), std::int32_t(a[1]), std::uint32_t(a[2]), std::uint32_t(a[3])};
}

std::vector<Monitor> X11Displays::read_monitors(bool primary_only) {
  std::vector<Monitor> out;
  auto work = desktop_work_area();
  auto add = [&](std::optional<std::string> name, PixelRect frame) {
    Monitor m;
    m.name = std::move(name);
    m.position = {frame.x, frame.y};
    m.size = {frame.width, frame.height};
    m.work_area = work ? intersect(frame, *work) : frame;
    m.scale_factor = scale_;
    out.push_back(std::move(m));
  };
  int event_base = 0, error_base = 0, count = 0;
  XRRMonitorInfo* list = nullptr;
  if (XRRQueryExtension(display_, &event_base, &error_base))
    list = XRRGetMonitors(display_, DefaultRootWindow(display_), True, &count);
  for (int i = 0; i < count; ++i) {
    // With primary_only set but no primary among the monitors, the list stays empty, and the
    // screen fallback does not apply because count is nonzero.
    if (primary_only && !list[i].primary) continue;
    std::optional<std::string> name;
    if (char* n = list[i].name ? XGetAtomName(display_, list[i].name) : nullptr) {
      name = n;
      XFree(n);
    }
    add(name, {list[i].x, list[i].y, std::uint32_t(list[i].width), std::uint32_t(list[i].height)});
  }
  if (list) XRRFreeMonitors(list);
  if (count == 0) {  // no RandR monitors: the whole screen is one
    const int screen = DefaultScreen(display_);
    add(std::nullopt, {0, 0, std::uint32_t(DisplayWidth(display_, screen)), std::uint32_t(DisplayHeight(display_, screen))});
  }
  return out;
}

util::Result<std::vector<Monitor>> X11Displays::monitors() {
  std::lock_guard lock(mutex_);
  return read_monitors(false);
}

util::Result<std::optional<Monitor>> X11Displays::primary() {
  std::lock_guard lock(mutex_);
  auto list = read_monitors(true);
  if (list.empty()) return std::optional<Monitor>();
  return std::optional<Monitor>(list.front());
}

util::Result<DesktopPoint> X11Displays::physical_position() {
  std::lock_guard lock(mutex_);
  Window root_return, child;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display_, DefaultRootWindow(display_), &root_return, &child, &root_x, &root_y, &win_x, &win_y,
                     &mask))
    return util::err("the pointer is on another screen");
  return DesktopPoint{double(root_x), double(root_y)};
}

util::Result<DesktopPoint> X11Displays::location() {
  auto p = physical_position();
  if (!p) return p;
  // Example: with scale_ at 2, a pointer at (300,200) gives (150,100).
  return DesktopPoint{p->x / scale_, p->y / scale_};
}

}  // namespace platform::x11
