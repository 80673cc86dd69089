/*
 * Tests how copies are announced to the notch window. A text copy is announced as it is stored,
 * under its row id, with a trimmed and cut preview and a null thumb. An image is announced before
 * it is stored, under a negative id taken from the clock, with a thumbnail address that
 * get_notch_thumb can already serve. After storing, image_saved files that thumbnail under the row
 * id without a second event. Every announcement needs the island to be live (go_live); image_saved
 * still files the thumbnail when the island has since gone down.
 */
#include <gtest/gtest.h>

#include <string>

#include "clipboard/image_data.hpp"
#include "notch/announce.hpp"
#include "notch/thumbs.hpp"
#include "notch_fixture.hpp"

namespace notchtest {
namespace {

// A width × height image whose RGBA bytes are all 200, 4 bytes per pixel; for example, 10 × 10
// gives 400 bytes.
clipboard::ClipboardImage solid(std::uint64_t w, std::uint64_t h) {
  clipboard::ClipboardImage img;
  img.width = w;
  img.height = h;
  img.bytes.assign(w * h * 4, 200);
  return img;
}

class AnnounceTest : public NotchTest {
 public:
  // Stores a clip and announces it under the same lock, as the watcher does; its id.
  std::int64_t store_and_announce(const std::string& text, const std::string& category = "text") {
    // The row id is read before the lock is released, so it belongs to the clip that save_clip
    // just inserted.
    auto lock = db->lock();
    EXPECT_TRUE(database::save_clip(lock, text, category));
    notch::announce_copy(*app, lock, category, text);
    return database::last_insert_rowid(lock);
  }
  // Only "notch-copy" events, whichever window they were sent to.
  std::vector<shell::sim::SentEvent> copies() const { return sent("notch-copy"); }
};

TEST_F(AnnounceTest, NothingIsAnnouncedWhileTheIslandIsNotLive) {
  // The island was never made live, so neither the text nor the image sends anything, and
  // announce_image gives no thumbnail.
  store_and_announce("hello");
  EXPECT_FALSE(notch::announce_image(*app, solid(10, 10)));
  EXPECT_TRUE(app->sent_events().empty());
}

TEST_F(AnnounceTest, TextPreviewsAreTrimmedThenCut) {
  go_live();
  const std::string long_text(200, 'a');
  // Four characters outside the basic plane (4 bytes each) and a word.
  const std::string astral = "\xF0\x9F\x98\x80\xF0\x9F\x98\x81\xF0\x9F\x98\x82\xF0\x9F\x98\x83 word";
  struct Case {
    std::string text;
    std::string preview;
  };
  // Trimming happens before the cut, and the cut counts characters, not bytes. The em space
  // (U+2003) counts as white space, so 200 'a' still give 160. With 159 'b' followed by the emoji,
  // the 160th character is the whole first 4-byte emoji, not part of one.
  const Case cases[] = {
      {"  \n\t word \r\n ", "word"},
      {long_text, std::string(160, 'a')},
      {"\xE2\x80\x83" + long_text, std::string(160, 'a')},  // em space trimmed first
      {astral, astral},
      {std::string(159, 'b') + astral, std::string(159, 'b') + "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    // Each case starts with no events, so exactly one announcement can be counted.
    app->clear_events();
    const auto id = store_and_announce(c.text, "text");
    auto events = copies();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "notch");
    // A text announcement carries the stored row id, its category and no thumbnail.
    EXPECT_EQ(events[0].payload, (Json{{"id", id}, {"category", "text"}, {"preview", c.preview}, {"thumb", nullptr}}));
  }
  EXPECT_TRUE(app->events("main").empty());
}

TEST_F(AnnounceTest, AnImageIsAnnouncedOnceBeforeItIsStored) {
  go_live();
  const auto image = solid(300, 150);
  auto thumb = notch::announce_image(*app, image);
  ASSERT_TRUE(thumb);
  auto events = copies();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, "notch");
  // The early id is the negated wall time in milliseconds, so it is negative and cannot equal a
  // positive row id.
  const auto early = -static_cast<std::int64_t>(clock.wall_millis());
  EXPECT_EQ(events[0].payload, (Json{{"id", early},
                                     {"category", "image"},
                                     {"preview", ""},
                                     {"thumb", "/clip-image/" + std::to_string(early) + "/notch"}}));
  EXPECT_EQ(notch::get_notch_thumb(*db, early), thumb) << "the address is served before the image is stored";

  std::int64_t id = 0;
  {
    auto lock = db->lock();
    ASSERT_TRUE(database::save_clip(lock, "data:image/png;base64,stored", "image"));
    // Given the early thumbnail, image_saved files it under the new row id.
    notch::image_saved(*app, lock, image, thumb);
    id = database::last_insert_rowid(lock);
  }
  EXPECT_EQ(copies().size(), 1u) << "no second event after storing";
  // With no rows left, a thumbnail can only come from the notch's own cache.
  exec("DELETE FROM clips");
  EXPECT_EQ(notch::get_notch_thumb(*db, id), thumb);
}

TEST_F(AnnounceTest, EachImageCopyTakesOneOfTheStoredIdsPlaces) {
  go_live();
  std::vector<std::int64_t> ids;
  std::vector<std::string> thumbs;
  for (int i = 0; i < 25; ++i) {
    // Advancing 5 ms gives each announcement its own early id.
    clock.advance(std::chrono::milliseconds(5));
    // Widths 10 to 34 make each image different.
    const auto image = solid(10 + i, 10);
    auto thumb = notch::announce_image(*app, image);
    ASSERT_TRUE(thumb);
    auto lock = db->lock();
    ASSERT_TRUE(database::save_clip(lock, "data:image/png;base64,stored" + std::to_string(i), "image"));
    notch::image_saved(*app, lock, image, thumb);
    ids.push_back(database::last_insert_rowid(lock));
    thumbs.push_back(*thumb);
  }
  exec("DELETE FROM clips");  // what is served now comes from the cache alone
  // After 25 image copies, the first stored id is no longer served, while the other 24 still are.
  EXPECT_FALSE(notch::get_notch_thumb(*db, ids[0])) << "the oldest of 25 went";
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(notch::get_notch_thumb(*db, ids[i]), thumbs[i]) << "copy " << i + 1;
  // The newest announcement's own address still serves while it shows.
  const auto early = -static_cast<std::int64_t>(clock.wall_millis());
  // The clock has not moved since the last announcement, so this is the last copy's early id.
  EXPECT_EQ(notch::get_notch_thumb(*db, early), thumbs.back());
}

TEST_F(AnnounceTest, AnImageStoredWithoutEarlyThumbnailIsAnnouncedWithItsRowId) {
  // Not live at the early announcement, live by the time it is stored.
  const auto image = solid(20, 10);
  EXPECT_FALSE(notch::announce_image(*app, image));
  go_live();
  std::int64_t id = 0;
  {
    auto lock = db->lock();
    ASSERT_TRUE(database::save_clip(lock, "data:image/png;base64,stored", "image"));
    // With no early thumbnail, image_saved builds one from the pixels and announces the image
    // under its row id.
    notch::image_saved(*app, lock, image, std::nullopt);
    id = database::last_insert_rowid(lock);
  }
  auto events = copies();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["id"], id);
  EXPECT_EQ(events[0].payload["category"], "image");
  EXPECT_EQ(events[0].payload["preview"], "");
  EXPECT_EQ(events[0].payload["thumb"], "/clip-image/" + std::to_string(id) + "/notch");
  auto thumb = notch::get_notch_thumb(*db, id);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb, notch::thumb_from_rgba(image.width, image.height, image.bytes));
}

TEST_F(AnnounceTest, AnEarlyThumbnailIsFiledEvenWhenTheIslandWentDown) {
  go_live();
  auto thumb = notch::announce_image(*app, solid(8, 8));
  ASSERT_TRUE(thumb);
  // Disabling the notch and syncing takes the island down; clearing events drops whatever that
  // sent.
  notch::ENABLED.store(false);
  notch::mac::sync(*app);
  app->clear_events();
  std::int64_t id = 0;
  {
    auto lock = db->lock();
    ASSERT_TRUE(database::save_clip(lock, "x", "image"));
    notch::image_saved(*app, lock, solid(8, 8), thumb);
    id = database::last_insert_rowid(lock);
  }
  // The island is down, so nothing is sent, yet the early thumbnail is still filed under the row
  // id.
  EXPECT_TRUE(app->sent_events().empty());
  EXPECT_EQ(notch::get_notch_thumb(*db, id), thumb);
}

TEST_F(AnnounceTest, AnImageThatMakesNoThumbnailIsAnnouncedWithNull) {
  go_live();
  clipboard::ClipboardImage broken;
  broken.width = 10;
  broken.height = 10;  // and no bytes
  // With no bytes, no thumbnail can be made, so announce_image returns nothing and sends nothing.
  EXPECT_FALSE(notch::announce_image(*app, broken));
  EXPECT_TRUE(copies().empty());
  {
    auto lock = db->lock();
    ASSERT_TRUE(database::save_clip(lock, "x", "image"));
    notch::image_saved(*app, lock, broken, std::nullopt);
  }
  auto events = copies();
  ASSERT_EQ(events.size(), 1u);
  // image_saved still announces the stored image, with a null thumb.
  EXPECT_EQ(events[0].payload["thumb"], Json(nullptr));
}

}  // namespace
}  // namespace notchtest
