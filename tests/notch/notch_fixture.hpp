#pragma once
// The notch island on the simulated shell: displays that can carry a camera housing, a
// pointer, a frontmost application, a clipboard, a clip store in a temporary folder and the
// windows of the configuration, all on one manual clock.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/store.hpp"
#include "notch/focus.hpp"
#include "notch/hover.hpp"
#include "notch/island.hpp"
#include "notch/thumbs.hpp"
#include "platform/platform.hpp"
#include "platform/sim/manual_clock.hpp"
#include "platform/sim/sim_displays.hpp"
#include "platform/sim/sim_frontmost.hpp"
#include "platform/sim/sim_input.hpp"
#include "platform/sim/sim_pasteboard.hpp"
#include "shell/sim/sim_app.hpp"

namespace notchtest {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// A monitor whose housing is `notch_w` points wide, centred, `notch_h` points tall.
inline platform::Monitor notched_monitor(platform::PixelRect frame, double scale, double notch_w, double notch_h) {
  auto m = platform::sim::make_monitor(frame, frame, scale);
  const double side = (frame.width / scale - notch_w) / 2;
  m.housing = platform::CameraHousing{notch_h, side, side};
  return m;
}

// The 1512 x 982 point display of a laptop with a 188 x 32 point housing (scale 2).
inline platform::Monitor laptop_monitor(std::int32_t x = 0, std::int32_t y = 0) {
  return notched_monitor({x, y, 3024, 1964}, 2, 188, 32);
}

inline platform::Monitor plain_monitor(platform::PixelRect frame) { return platform::sim::make_monitor(frame, frame, 1); }

// Every process-wide value of the notch module back to its start.
inline void reset_notch_state() {
  {
    std::lock_guard lock(notch::mac::GEOMETRY.mutex);
    notch::mac::GEOMETRY.value.reset();
  }
  for (auto* cache : {&notch::THUMBS, &notch::EARLY_THUMBS}) {
    std::lock_guard lock(cache->mutex);
    cache->entries.clear();
  }
  notch::SUPPORTED.store(false);
  notch::ENABLED.store(true);
  notch::mac::HOVERING.store(false);
  notch::mac::KEEP_FOCUS.store(false);
  notch::mac::PREVIOUS_APP.store(0);
}

class NotchTest : public ::testing::Test {
 public:
  platform::sim::ManualClock clock;
  platform::sim::SimDisplays displays;
  platform::sim::SimPointer pointer;
  platform::sim::SimFrontmost frontmost;
  platform::sim::SimPasteboard pasteboard;
  std::unique_ptr<shell::sim::SimApp> app;
  std::shared_ptr<database::DbState> db;

  void SetUp() override {
    reset_notch_state();
    std::string pattern = (fs::temp_directory_path() / "quorvel-notch-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    platform::Platform p;
    p.pasteboard = &pasteboard;
    p.displays = &displays;
    p.pointer = &pointer;
    p.frontmost = &frontmost;
    app = std::make_unique<shell::sim::SimApp>(shell::AppConfig{}, p, clock);
    for (const char* label : {"main", "popup", "settings", "control"}) {
      shell::WindowConfig config;
      config.label = label;
      config.visible = std::string(label) == "main";
      (void)app->create_window(config);
    }
    auto opened = database::open_database({root_ / "data", root_ / "tmp"}, clock);
    if (auto* failure = std::get_if<database::StartupFailure>(&opened)) FAIL() << failure->text();
    db = std::make_shared<database::DbState>(std::move(std::get<database::Connection>(opened)));
    app->state().put(db);
  }

  void TearDown() override {
    app.reset();
    db.reset();
    reset_notch_state();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  void show_monitors(std::vector<platform::Monitor> monitors) { displays.set_monitors(std::move(monitors)); }

  // A live island over the laptop display, its creation events cleared.
  void go_live() {
    show_monitors({laptop_monitor()});
    notch::mac::sync(*app);
    ASSERT_TRUE(notch::is_live());
    notch_window()->clear_ops();
    app->clear_events();
  }

  std::shared_ptr<shell::sim::SimWindow> notch_window() const { return app->window("notch"); }

  // Events sent, as (target, name) pairs, optionally only those named `name`.
  std::vector<shell::sim::SentEvent> sent(const std::string& name = "") const {
    std::vector<shell::sim::SentEvent> out;
    for (auto& e : app->sent_events())
      if (name.empty() || e.event == name) out.push_back(e);
    return out;
  }

  // Inserts a clip; its id.
  std::int64_t add_clip(const std::string& content, const std::string& category = "text") {
    auto lock = db->lock();
    EXPECT_TRUE(database::save_clip(lock, content, category));
    return database::last_insert_rowid(lock);
  }

  void exec(const std::string& sql) {
    auto lock = db->lock();
    auto r = database::exec(lock, sql.c_str());
    ASSERT_TRUE(r) << r.error();
  }

  std::int64_t now_seconds() { return clock.wall_seconds(); }

 private:
  fs::path root_;
};

}  // namespace notchtest
