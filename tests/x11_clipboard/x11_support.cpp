/*
 * Test helpers built on raw xcb connections: make_png makes repeatable PNG fixtures, ScriptedOwner
 * runs its own thread and connection that takes CLIPBOARD and answers SelectionRequest events as
 * scripted, request_and_abandon_incr plays a requestor that quits after an INCR answer, and a
 * global gtest environment holds one connection open for the whole test program. Each
 * ScriptedOwner constructor starts run() and waits through wait_until for owning_; the destructor
 * sets stop_ and joins, which is why run() polls rather than blocks. Request counts are shared
 * with the test thread under mutex_.
 */
#include "x11_support.hpp"

#include <xcb/xcb.h>

#include <random>

#include "util/image_codec.hpp"

namespace x11test {

// The same seed always gives the same bytes: with noise each byte is a truncated mt19937 draw, so
// it barely compresses; without it the pattern (i * 7 + seed) % 251 compresses well. On an encode
// error it records a test failure and returns empty Bytes.
Bytes make_png(unsigned width, unsigned height, unsigned seed, bool noise) {
  // Widened to size_t before multiplying, so width × height × 4 is computed in size_t.
  std::vector<unsigned char> rgba(std::size_t{width} * height * 4);
  std::mt19937 rng(seed);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    rgba[i] = noise ? static_cast<unsigned char>(rng()) : static_cast<unsigned char>((i * 7 + seed) % 251);
  }
  auto png = util::encode_png_rgba(width, height, rgba);
  EXPECT_TRUE(png.ok()) << png.error();
  return png.ok() ? *png : Bytes{};
}

namespace {

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
  // only_if_exists is 0, so the atom is created when missing; a failed reply yields XCB_ATOM_NONE.
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

xcb_window_t make_window(xcb_connection_t* c) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  // A 1×1 InputOnly window that is never mapped: it only owns the selection and holds properties,
  // with property-change events selected.
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  return w;
}

}  // namespace

namespace {

std::map<std::string, ScriptedOwner::Answer> plain_answers(const std::map<std::string, std::string>& offers) {
  std::map<std::string, ScriptedOwner::Answer> answers;
  // Each plain value becomes an Answer with its defaults: format 8, sent as the target's own type,
  // no delay.
  for (const auto& [target, value] : offers) answers[target].value = value;
  return answers;
}

}  // namespace

ScriptedOwner::ScriptedOwner(std::map<std::string, std::string> offers, Mode mode)
    : offers_(plain_answers(offers)), mode_(mode) {
  // Started in the body, after every member is initialized, since run() reads offers_ and mode_.
  thread_ = std::thread([this] { run(); });
  wait_until([this] { return owning_.load(); });
}

ScriptedOwner::ScriptedOwner(std::map<std::string, Answer> answers) : offers_(std::move(answers)), mode_(Mode::Serve) {
  thread_ = std::thread([this] { run(); });
  wait_until([this] { return owning_.load(); });
}

ScriptedOwner::~ScriptedOwner() {
  stop_ = true;
  thread_.join();
}

int ScriptedOwner::requests(const std::string& target) const {
  std::lock_guard lock(mutex_);
  const auto it = requests_.find(target);
  return it == requests_.end() ? 0 : it->second;
}

void ScriptedOwner::run() {
  // A connection of its own from DISPLAY; on failure run() returns with owning_ still false, so
  // owns() reports false.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  const xcb_atom_t clipboard = atom(c, "CLIPBOARD");
  const xcb_atom_t targets = atom(c, "TARGETS");
  const xcb_atom_t incr = atom(c, "INCR");
  struct Scripted {
    std::string name;
    Answer answer;
    xcb_atom_t type;
  };
  std::map<xcb_atom_t, Scripted> offers;
  for (const auto& [name, answer] : offers_) {
    const xcb_atom_t target = atom(c, name);
    // Sent as the target itself unless the Answer names another type.
    offers[target] = Scripted{name, answer, answer.type.empty() ? target : atom(c, answer.type)};
  }
  const xcb_window_t w = make_window(c);
  // Ownership is read back afterwards, because the set request itself returns no result.
  xcb_set_selection_owner(c, w, clipboard, XCB_CURRENT_TIME);
  auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
  owning_ = owner && owner->owner == w;
  std::free(owner);

  // Polling with a 2 ms sleep, instead of waiting for an event, lets the loop see stop_ and exit.
  while (!stop_) {
    xcb_generic_event_t* ev = xcb_poll_for_event(c);
    if (!ev) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    // Masking with 0x7f clears the sent-event bit, so synthetic requests are handled too; in
    // Ignore mode each event is freed unanswered.
    if ((ev->response_type & 0x7f) == XCB_SELECTION_REQUEST && mode_ != Mode::Ignore) {
      const auto& req = *reinterpret_cast<xcb_selection_request_event_t*>(ev);
      xcb_selection_notify_event_t reply{};
      reply.response_type = XCB_SELECTION_NOTIFY;
      reply.time = req.time;
      reply.requestor = req.requestor;
      reply.selection = req.selection;
      reply.target = req.target;
      reply.property = req.property;
      const auto offered = offers.find(req.target);
      bool answer = true;
      if (offered != offers.end()) {
        std::lock_guard lock(mutex_);
        // Only offered targets are counted, in StallIncr mode too; TARGETS is not counted.
        ++requests_[offered->second.name];
      }
      if (req.target == targets) {
        // TARGETS lists itself, then each offered target, as 32-bit atoms.
        std::vector<xcb_atom_t> list{targets};
        for (const auto& [a, v] : offers) list.push_back(a);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, req.property, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(list.size()), list.data());
      } else if (offered != offers.end() && mode_ == Mode::StallIncr) {
        const uint32_t size = 1 << 20;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, req.property, incr, 32, 1, &size);
      } else if (offered != offers.end()) {
        const Scripted& s = offered->second;
        // kNever (-1 ms) drops the request: no property and no SelectionNotify. A positive delay
        // sleeps on the owner thread, so other requests wait as well.
        answer = s.answer.delay != kNever;
        if (answer && s.answer.delay.count() > 0) std::this_thread::sleep_for(s.answer.delay);
        const std::string& v = s.answer.value;
        // Units are elements of the given format: a 12-byte value in format 32 gives 3 units, in
        // format 16 gives 6.
        const uint32_t units = static_cast<uint32_t>(v.size() / (s.answer.format / 8));
        if (answer) {
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, req.property, s.type, s.answer.format, units,
                              v.data());
        }
      } else {
        // An unknown target is refused by a SelectionNotify whose property is None.
        reply.property = XCB_ATOM_NONE;
      }
      if (answer) {
        xcb_send_event(c, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&reply));
      }
      xcb_flush(c);
    }
    std::free(ev);
  }
  xcb_disconnect(c);
}

// Disconnecting destroys window w, so the owner is left with an INCR transfer to a window that no
// longer exists.
bool request_and_abandon_incr(const std::string& target) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t w = make_window(c);
  const xcb_atom_t prop = atom(c, "ABANDONED");
  xcb_convert_selection(c, w, atom(c, "CLIPBOARD"), atom(c, target), prop, XCB_CURRENT_TIME);
  xcb_flush(c);
  bool incr = false;
  // Gives up after 5 s, returning false.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    xcb_generic_event_t* ev = xcb_poll_for_event(c);
    if (!ev) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    const bool notify = (ev->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
    std::free(ev);
    if (!notify) continue;
    // Reads one 32-bit unit without deleting the property: enough to learn the type, while leaving
    // the property in place so no chunk is taken.
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
    incr = r && r->type == atom(c, "INCR");
    std::free(r);
    break;
  }
  xcb_disconnect(c);
  return incr;
}

}  // namespace x11test

namespace x11test {
namespace {

// Holds one connection for the whole test program: an X server resets when its last client
// leaves, and refuses connections meanwhile, which would fail the next test's set-up.
class KeepServerAlive : public ::testing::Environment {
 public:
  // Retries every 20 ms for up to 2 s.
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) return;
    // The previous test program may have just left, so the server may be resetting.
    wait_until([&] {
      // xcb_connect returns a connection object even when it fails, so the previous attempt is
      // freed before the next.
      if (c_ != nullptr) xcb_disconnect(c_);
      c_ = xcb_connect(nullptr, nullptr);
      return xcb_connection_has_error(c_) == 0;
    }, std::chrono::milliseconds(2000), std::chrono::milliseconds(20));
  }
  void TearDown() override {
    // Also frees a last failed attempt if set-up never connected.
    if (c_ != nullptr) xcb_disconnect(c_);
    c_ = nullptr;
  }

 private:
  xcb_connection_t* c_ = nullptr;
};

// gtest takes ownership of the environment; the pointer is kept only so registration runs during
// static initialization.
[[maybe_unused]] const auto* const kKeeper = ::testing::AddGlobalTestEnvironment(new KeepServerAlive);

}  // namespace
}  // namespace x11test
