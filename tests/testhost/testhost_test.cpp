// quorvel-testhost as a child process: requests on its standard input, answers read back
// from its standard output, one JSON object per line.
#include "host_process.hpp"

namespace {

using namespace testhost_process;

TEST_F(TestHostTest, CopiedTextBecomesAClipAndPinningTellsEveryWindow) {
  // The constructor spawns the child on the given data folder; started() reports whether the spawn
  // worked and is checked before any read.
  TestHost host(data);
  ASSERT_TRUE(host.started());
  auto ready = host.read_line();
  ASSERT_TRUE(ready.has_value()) << "the host did not start";
  EXPECT_EQ((*ready)["ready"], true);
  // The watcher thread starts by marking what is on the clipboard as seen; a copy made
  // during that first pass would be taken as already seen.
  std::this_thread::sleep_for(400ms);

  EXPECT_EQ(host.request({{"op", "copy_text"}, {"text", "hello from another app"}})["ok"], true);
  auto clips = clips_when(1, host);
  ASSERT_EQ(clips["ok"], true) << clips.dump();
  ASSERT_EQ(clips["value"].size(), 1u) << clips.dump();
  // A clip row is an array: index 0 holds the content, 1 the kind, 3 the id that toggle_pin takes,
  // and 4 the pinned flag, 0 before pinning.
  const Json& row = clips["value"][0];
  EXPECT_EQ(row[0], "hello from another app");
  EXPECT_EQ(row[1], "text");
  EXPECT_EQ(row[4], 0);
  EXPECT_TRUE(std::filesystem::exists(data / "quorvel.db"));

  // Events are cleared in every window so that only those caused by the pin remain.
  for (const char* w : {"main", "popup", "settings", "control"})
    host.request({{"op", "events"}, {"window", w}, {"clear", true}});
  auto pinned = host.invoke("toggle_pin", {{"id", row[3]}}, "popup");
  // The answer echoes the request id and carries a null value.
  EXPECT_EQ(pinned, (Json{{"id", pinned["id"]}, {"ok", true}, {"value", nullptr}}));
  for (const char* w : {"main", "popup", "settings", "control"}) {
    auto events = host.request({{"op", "events"}, {"window", w}});
    ASSERT_EQ(events["ok"], true);
    // Every window gets exactly one clips-changed event, with a null payload.
    EXPECT_EQ(events["events"], Json::parse(R"([{"event":"clips-changed","payload":null}])")) << w;
  }
  EXPECT_EQ(host.invoke("get_clips")["value"][0][4], 1);

  // An unregistered command name is answered with a not-found error that names it.
  auto unknown = host.invoke("get_clip");
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_EQ(unknown["error"], "Command get_clip not found");

  EXPECT_EQ(host.finish(), 0) << "closing standard input ends the host";
}

TEST_F(TestHostTest, CopyBackReachesThePasteboardAndIsNotStoredAgain) {
  TestHost host(data);
  ASSERT_TRUE(host.read_line().has_value());
  ASSERT_EQ(host.invoke("copy_clip", {{"content", "written by us"}})["ok"], true);
  auto board = host.request({{"op", "pasteboard"}});
  EXPECT_EQ(board["text"], "written by us");
  // Waiting 600 ms gives the watcher time to see the host's own write, which must not be stored as
  // a clip.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(host.invoke("get_clips")["value"], Json::array());
}

TEST_F(TestHostTest, BadRequestsAreAnsweredWithErrors) {
  TestHost host(data);
  ASSERT_TRUE(host.read_line().has_value());
  // A JSON array is not a request object, yet it still gets an answer line with ok false.
  host.send(Json::parse("[1]"));
  auto not_object = host.read_line();
  ASSERT_TRUE(not_object.has_value());
  EXPECT_EQ((*not_object)["ok"], false);
  auto unknown = host.request({{"op", "fly"}});
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_EQ(unknown["error"], "unknown op fly");
  // invoke without a window is refused, and the error names the missing field.
  auto missing = host.request({{"op", "invoke"}, {"cmd", "get_clips"}});
  EXPECT_EQ(missing["error"], "missing \"window\"");

  // Unpaired surrogate escapes cannot be read, but the answer still carries the id.
  const char* lone[] = {R"(\ud800)", R"(\udfff)", R"(\ud800\u0041)", R"(a\udc00\ud800)"};
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(lone[n]);
    // The line is sent as raw text, so the escapes reach the host's parser exactly as written.
    host.send_line(std::string(R"({"op":"copy_text","id":)") + std::to_string(n) + R"(,"text":")" + lone[n] + R"("})");
    auto answer = host.read_line();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["ok"], false);
    EXPECT_EQ((*answer)["id"], n);
  }
  host.send_line(R"({"op":"copy_text","id":9,"text":"\ud83d\ude00 \\ud800"})");  // a pair, and an escaped backslash
  auto paired = host.read_line();
  ASSERT_TRUE(paired.has_value());
  EXPECT_EQ((*paired)["ok"], true);
  EXPECT_EQ((*paired)["id"], 9);
  // Unparseable text has no id to echo, so the answer carries none.
  host.send_line("{not json");
  auto garbled = host.read_line();
  ASSERT_TRUE(garbled.has_value());
  EXPECT_EQ((*garbled)["ok"], false);
  EXPECT_FALSE(garbled->contains("id"));
  // Nested 100,000 deep: refused with its id, and the host goes on answering.
  host.send_line(R"({"op":"invoke","id":21,"window":"main","cmd":"get_clips","args":{"a":)" +
                 std::string(100'000, '[') + std::string(100'000, ']') + "}}");
  auto deep = host.read_line();
  ASSERT_TRUE(deep.has_value());
  EXPECT_EQ((*deep)["ok"], false);
  EXPECT_EQ((*deep)["id"], 21);
  EXPECT_EQ((*deep)["error"], "not a JSON object: nested deeper than 64 levels");
  EXPECT_EQ(host.invoke("get_clips")["ok"], true);
}

TEST_F(TestHostTest, ClosingControlEndsTheHostWithStatusZero) {
  TestHost host(data);
  ASSERT_TRUE(host.read_line().has_value());
  // Closing control ends the host, so no further line arrives within 3 s.
  host.request({{"op", "window_event"}, {"window", "control"}, {"kind", "close_requested"}});
  EXPECT_FALSE(host.read_line(3s).has_value());
  EXPECT_EQ(host.finish(), 0);
}

TEST_F(TestHostTest, UnusableDataFolderEndsStartUpWith101) {
  std::filesystem::path file = data / "file";
  { std::FILE* f = std::fopen(file.c_str(), "w"); std::fputs("x", f); std::fclose(f); }
  TestHost host(file / "data");
  // No ready line appears, and the host's exit status must be 101.
  EXPECT_FALSE(host.read_line(5s).has_value());
  EXPECT_EQ(host.finish(), 101);
}

}  // namespace
