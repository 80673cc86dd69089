/*
 * Drives the clipboard readers against a simulated pasteboard and clock from the capture fixture.
 * The clock records every sleep, so retry counts and backoff steps are checked exactly. The
 * pasteboard counts reads per type and can fail a set number of them. read_clipboard_image is
 * checked for its order: PNG data before file URLs, then a copied name searched in the folders
 * under home, with TIFF data after a rejected file URL and an unsuccessful name search. Name
 * matching and path admission are also checked alone by table.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "capture_fixture.hpp"
#include "clipboard/pasteboard_read.hpp"

namespace capture_test {
namespace {

using clipboard::PasteboardHandle;

class PasteboardReadTest : public CaptureTest {
 protected:
  // Hands the readers the simulated pasteboard and clock, so their retries sleep on the recorded
  // clock instead of in real time.
  PasteboardHandle handle() { return PasteboardHandle{&pasteboard, &clock}; }

  // Writes the bytes to home/folder/name, creating folders as needed, and returns the path. An
  // empty vector gives an empty file.
  fs::path write_file(const std::string& folder, const std::string& name, const Bytes& bytes) {
    const fs::path where = fs::path(*home) / folder;
    fs::create_directories(where);
    std::ofstream(where / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    return where / name;
  }

  // The image with the text of the same change, as the watcher reads them.
  std::optional<clipboard::ClipboardImage> read_image() {
    // The text comes straight from the simulator, without retries, and is passed along so the name
    // search can use it; an absent text becomes nullopt.
    auto text = pasteboard.read_text();
    return clipboard::read_clipboard_image(handle(), home, text ? std::optional<std::string>(*text) : std::nullopt);
  }

  // Replaces the whole pasteboard content in one change: optional text, data keyed by MIME type,
  // and file paths.
  void copy(std::optional<std::string> text, std::map<std::string, Bytes> data = {},
            std::vector<std::string> paths = {}) {
    platform::sim::SimPasteboard::Content c;
    c.text = std::move(text);
    c.data = std::move(data);
    c.file_paths = std::move(paths);
    pasteboard.copy(std::move(c));
  }
};

TEST_F(PasteboardReadTest, TextIsReadWithRetriesAndKeptUntrimmed) {
  copy("  padded text \n");
  pasteboard.fail_text_reads(3);
  EXPECT_EQ(clipboard::read_clipboard_text(handle()), "  padded text \n");
  // Three failures and then success sleep 12, 20 and 28 ms, each wait 8 ms longer than the one
  // before.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{12ms, 20ms, 28ms}));

  pasteboard.fail_text_reads(4);
  EXPECT_EQ(clipboard::read_clipboard_text(handle()), std::nullopt);
  // Four failures exhaust the retries. The first call made 4 reads (3 failed and 1 succeeded), and
  // this one makes 4 failed reads, for 8 in all.
  EXPECT_EQ(pasteboard.text_reads(), 8);

  // Text made only of white space, no-break and ideographic spaces included, counts as no text,
  // though other text is returned with its padding.
  for (const char* blank : {"", " \t\n", "\u00A0\u3000"}) {
    copy(blank);
    EXPECT_EQ(clipboard::read_clipboard_text(handle()), std::nullopt) << blank;
  }
  copy("bad \xFF bytes");
  // Invalid UTF-8 bytes become U+FFFD instead of failing the read.
  EXPECT_EQ(clipboard::read_clipboard_text(handle()), "bad \uFFFD bytes");
}

TEST_F(PasteboardReadTest, OpenRetriesThenGivesUp) {
  pasteboard.fail_opens(3);
  EXPECT_TRUE(clipboard::open_clipboard(pasteboard, clock));
  // Opening backs off 15, 25 and 35 ms, 10 ms more each time, and a fourth failure makes it give
  // up.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{15ms, 25ms, 35ms}));
  pasteboard.fail_opens(4);
  EXPECT_FALSE(clipboard::open_clipboard(pasteboard, clock));
}

TEST_F(PasteboardReadTest, PngDataComesBeforeFileUrls) {
  const auto file = write_file("elsewhere", "a.png", png_of(3, 3, 1));
  copy(std::nullopt, {{"image/png", png_of(2, 2, 9)}}, {file.string()});
  auto image = read_image();
  ASSERT_TRUE(image);
  // The file URL names a 3x3 PNG and the data a 2x2 one, so width 2 shows that the PNG data is
  // used first.
  EXPECT_EQ(image->width, 2u);
}

TEST_F(PasteboardReadTest, FileUrlsAreTriedInOrderAndBadOnesPassedOver) {
  const auto text = write_file("f", "notes.txt", {'h', 'i'});
  const auto tif = write_file("f", "pic.tif", tiff_of(5, 5, 1));     // extension not accepted
  const auto heic = write_file("f", "pic.heic", png_of(5, 5, 1));    // extension not accepted
  const auto empty = write_file("f", "empty.png", {});
  const auto gif = write_file("f", "anim.gif", {'G', 'I', 'F', '8', '9', 'a', 0, 0});
  const auto jpeg_named_png = write_file("f", "photo.PNG", fixtures::jpeg_file(4, 3, 1, Bytes(12, 50)));
  const auto second = write_file("f", "second.png", png_of(6, 6, 1));
  // Passed over in order: a text file, the .tif and .heic names, an empty PNG, a GIF and a path
  // that does not exist. photo.PNG is admitted despite its upper-case extension and decodes as
  // JPEG, so second.png is never reached.
  copy(std::nullopt, {},
       {text.string(), tif.string(), heic.string(), empty.string(), gif.string(), "/no/such/file.png",
        jpeg_named_png.string(), second.string()});
  auto image = read_image();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 4u);  // content decides the format; the extension only admits the file
  EXPECT_EQ(image->height, 3u);
}

TEST_F(PasteboardReadTest, TiffUrlFallsThroughToTheNameAndThenTiffData) {
  // The .tiff file is not admitted by path, so the 7x1 TIFF data is what supplies the image.
  const auto tif = write_file("f", "pic.tiff", tiff_of(5, 5, 1));
  copy(std::nullopt, {{"image/tiff", tiff_of(7, 1, 3)}}, {tif.string()});
  auto image = read_image();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 7u);
}

TEST_F(PasteboardReadTest, LibraryImageReadRetriesAndFallsBackToJpeg) {
  copy(std::nullopt, {{"image/tiff", tiff_of(2, 1, 3)}});
  // Three failed TIFF data reads are retried with the same 12, 20 and 28 ms steps as text reads.
  pasteboard.fail_data_reads("image/tiff", 3);
  auto image = read_image();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{12ms, 20ms, 28ms}));

  // With only JPEG data offered, the JPEG fallback gives the 3x3 image.
  copy(std::nullopt, {{"image/jpeg", fixtures::jpeg_file(3, 3, 3, Bytes(27, 10))}});
  image = read_image();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3u);

  copy("just text");
  EXPECT_FALSE(read_image());
  // TIFF data reads add up to 4 + 1 + 4: the retried read of the first copy, one read while JPEG
  // data is offered, and a full round of retries when only text is there.
  EXPECT_EQ(pasteboard.data_reads("image/tiff"), 4 + 1 + 4);
}

TEST_F(PasteboardReadTest, OwnerListingNoTextIsReadOnceForText) {
  platform::sim::SimPasteboard::Content image_only;
  image_only.data = {{"image/png", png_of(2, 1, 3)}};
  image_only.lists_types = true;
  pasteboard.copy(image_only);
  // An owner that lists its types without text gets one text read and no sleep.
  EXPECT_EQ(clipboard::read_clipboard_text(handle()), std::nullopt);
  EXPECT_EQ(pasteboard.text_reads(), 1);
  EXPECT_TRUE(clock.sleeps().empty());

  // An owner that lists a text is read with the usual retries.
  platform::sim::SimPasteboard::Content text;
  text.text = "listed";
  text.lists_types = true;
  pasteboard.copy(text);
  pasteboard.fail_text_reads(2);
  EXPECT_EQ(clipboard::read_clipboard_text(handle()), "listed");
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{12ms, 20ms}));
}

TEST_F(PasteboardReadTest, OwnerListingNoLibraryImageTypeIsNotRetried) {
  platform::sim::SimPasteboard::Content text_only;
  text_only.text = "just text";
  text_only.lists_types = true;
  pasteboard.copy(text_only);
  // A type list without image/tiff means the TIFF data is never read, so there are no retries and
  // no sleeps.
  EXPECT_FALSE(read_image());
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_EQ(pasteboard.data_reads("image/tiff"), 0);

  // A listed type is still read with its retries.
  platform::sim::SimPasteboard::Content tiff;
  tiff.data = {{"image/tiff", tiff_of(2, 1, 3)}};
  tiff.lists_types = true;
  pasteboard.copy(tiff);
  // A type that is listed still gets its retry: one failure, one 12 ms sleep.
  pasteboard.fail_data_reads("image/tiff", 1);
  auto image = read_image();
  ASSERT_TRUE(image);
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{12ms}));
}

TEST_F(PasteboardReadTest, CopiedNameFindsTheFileInTheUserFolders) {
  // A screenshot name with narrow no-break spaces, as some desktops write it.
  write_file("Desktop", "Screenshot 2024-05-01 at 10.00.00\u202FAM.png", png_of(2, 1, 1));
  write_file("Pictures", "holiday.jpg", fixtures::jpeg_file(5, 1, 1, Bytes(5, 9)));
  write_file("Downloads", "same.png", png_of(3, 1, 1));
  write_file("Desktop", "same.png", png_of(4, 1, 1));
  write_file("Downloads", "broken.png", {'x'});
  write_file("Pictures", "broken.png", png_of(6, 1, 1));
  // The widths show which file was read. Names are compared after normalising, so spaces match
  // U+202F and letter case is ignored. A name starting with "screenshot " may leave out its
  // extension. Desktop comes before Downloads, and a match that fails to decode, such as the
  // one-byte broken.png, lets the search go on.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"Screenshot 2024-05-01 at 10.00.00 AM.png", 2},    // plain space matches U+202F
      {"screenshot 2024-05-01 AT 10.00.00 am.PNG", 2},    // letter case
      {"  Screenshot 2024-05-01 at 10.00.00 AM  ", 2},    // stem, since it starts with "screenshot "
      {"HOLIDAY.JPG", 5},
      {"same.png", 4},    // Desktop before Downloads
      {"broken.png", 6},  // an undecodable match lets the search go on
  };
  for (auto [text, width] : cases) {
    copy(text);
    auto image = read_image();
    ASSERT_TRUE(image) << text;
    EXPECT_EQ(image->width, width) << text;
  }
}

TEST_F(PasteboardReadTest, NameSearchLimits) {
  write_file("Desktop", "holiday.png", png_of(2, 1, 1));
  write_file("Desktop", "a\nb.png", png_of(2, 1, 1));
  const std::string long_name = std::string(177, 'x') + ".png";  // 181 bytes
  write_file("Desktop", long_name, png_of(2, 1, 1));
  // A quoted name does not look like an image name (it ends with the quote), so it is not
  // looked up although the comparison key would ignore the quotes.
  write_file("Desktop", "quoted.png", png_of(2, 1, 1));
  // None of these texts finds its file: a bare stem with no screenshot prefix, a name holding a
  // newline, the 181-byte name and the quoted name.
  for (const std::string& text :
       {std::string("holiday"), std::string("a\nb.png"), long_name, std::string("\"quoted.png\"")}) {
    copy(text);
    EXPECT_FALSE(read_image()) << text;
  }
  copy("holiday.png");
  home.reset();  // HOME unset: no search, the TIFF data is still tried
  EXPECT_FALSE(read_image());
  copy("holiday.png", {{"image/tiff", tiff_of(9, 1, 1)}});
  auto image = read_image();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 9u);
}

// Trims white space, then accepts a known image extension in any case, even a bare ".gif", or a
// "screenshot " prefix in any case followed by more text. "screenshot" alone, a trailing ".txt"
// and blank text are refused.
TEST(LooksLikeImageName, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"a.png", true}, {"X.JPEG", true}, {" pic.webp \n", true}, {".gif", true}, {"b.tif", true},
      {"c.TIFF", true}, {"d.heic", true}, {"e.bmp", true}, {"f.jpg", true},
      {"Screenshot 1", true}, {"screenshot x", true}, {"screenshot", false}, {"screenshots.txt", false},
      {"png", false}, {"a.pn", false}, {"photo.png.txt", false}, {"", false}, {"   ", false},
  };
  for (auto [text, want] : cases) EXPECT_EQ(clipboard::looks_like_image_name(text), want) << text;
}

// Lowercases Unicode letters too and turns no-break and narrow no-break spaces into plain spaces.
// It trims white space, then strips runs of double quotes at either end, so spaces inside the
// quotes stay.
TEST(NormalizeFilename, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"Shot\u202FAM.PNG", "shot am.png"},
      {"\u00A0 a\u00A0b ", "a b"},
      {"\"\"Quoted Name.png\"", "quoted name.png"},
      {"\" inner space \"", " inner space "},
      {"ÄPFEL.png", "äpfel.png"},
      {"plain", "plain"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(clipboard::normalize_filename(in), want) << in;
}

TEST_F(PasteboardReadTest, ImageFromPathAdmitsByExtensionAndDecodesByContent) {
  const auto png = png_of(2, 2, 3);
  // Admits by extension in any case (png, WebP, bmp) but not tiff, then decodes by content. A bare
  // ".png" name, no extension, a non-UTF-8 extension, a missing file and a directory path give
  // nothing.
  const std::pair<std::string, bool> cases[] = {
      {write_file("p", "a.png", png).string(), true},
      {write_file("p", "a.WebP", png).string(), true},
      {write_file("p", "a.bmp", png).string(), true},
      {write_file("p", ".png", png).string(), false},     // only a leading dot: no extension
      {write_file("p", "noext", png).string(), false},
      {write_file("p", "a.tiff", png).string(), false},
      {write_file("p", "a.p\xFFg", png).string(), false},  // extension not UTF-8
      {(fs::path(*home) / "p" / "missing.png").string(), false},
      {(fs::path(*home) / "p").string() + "/", false},
  };
  for (const auto& [path, ok] : cases) EXPECT_EQ(clipboard::image_from_path(path).has_value(), ok) << path;
}

// What a copied name or file URL may point to besides a file: none of them gives an image,
// and none holds up the read (a FIFO's open waits for a writer, /dev/zero never ends).
TEST_F(PasteboardReadTest, SpecialFilesOfAnImageNameAreRefusedWithoutWaiting) {
  const fs::path desktop = fs::path(*home) / "Desktop";
  fs::create_directories(desktop);
  // Each maker turns the path into a FIFO, a symlink to /dev/zero, or a directory.
  const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
      {"fifo.png", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"device.png", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"folder.png", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    const fs::path path = desktop / name;
    make(path);
    // Each special file is offered twice, as a copied name found by the Desktop search and as a
    // file URL.
    for (bool as_url : {false, true}) {
      if (as_url) {
        copy(std::nullopt, {}, {path.string()});
      } else {
        copy(std::string(name));
      }
      // The read runs on a thread of its own; a writer opening a FIFO left waiting frees it.
      std::promise<bool> got;
      auto answer = got.get_future();
      // The reader runs on its own thread so a blocking open cannot hang the test; the main thread
      // waits at most 5 s for the answer.
      std::thread reader([&] { got.set_value(read_image().has_value()); });
      const bool done = answer.wait_for(5s) == std::future_status::ready;
      EXPECT_TRUE(done) << (as_url ? "file URL" : "copied name") << " blocked the read";
      if (!done) {
        // Opening the FIFO for writing without blocking releases a reader stuck in its open, so
        // the join below can return.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
      }
      // The join comes before the promise goes out of scope, so the reader's set_value never
      // touches a destroyed promise.
      reader.join();
      EXPECT_FALSE(answer.get());
    }
  }
}

}  // namespace
}  // namespace capture_test
