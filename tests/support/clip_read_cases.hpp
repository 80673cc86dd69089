#pragma once
// Clipboard owners and what reading them must give, the same on X11 and Wayland: each
// backend's tests play every owner with their own fake and compare.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pasteboard.hpp"

namespace clipcases {

using std::chrono::milliseconds;

// One type an owner offers, and how it answers a read of it.
struct Offer {
  enum class Form {
    Text,    // the value as asked for
    Atoms,   // X11 only: the value sent as type ATOM, format 32
    Bits16,  // X11 only: the value sent as 16-bit data
  };
  std::string type;
  std::string value;
  std::optional<milliseconds> delay = milliseconds(0);  // none: never answers
  Form form = Form::Text;
};

struct TextCase {
  const char* name;
  std::vector<Offer> offers;
  std::optional<std::string> text;  // none: no text
};

struct SecretCase {
  const char* name;
  std::vector<Offer> offers;
  bool secret;
};

inline bool x11_only(const std::vector<Offer>& offers) {
  for (const Offer& o : offers) {
    if (o.form != Offer::Form::Text) return true;
  }
  return false;
}

inline std::vector<TextCase> text_cases() {
  using F = Offer::Form;
  return {
      {"UTF-8 types before Latin-1", {{"STRING", "caf\xE9"}, {"UTF8_STRING", "caf\xC3\xA9 utf8"}}, "caf\xC3\xA9 utf8"},
      {"charset type before plain", {{"text/plain", "plain"}, {"text/plain;charset=utf-8", "charset"}}, "charset"},
      {"plain alone", {{"text/plain", "plain \xC3\xA9"}}, "plain \xC3\xA9"},
      {"Latin-1 alone", {{"STRING", "caf\xE9"}}, "caf\xC3\xA9"},
      {"a silent type is passed for the next",
       {{"UTF8_STRING", "never sent", std::nullopt}, {"STRING", "caf\xE9"}},
       "caf\xC3\xA9"},
      {"NUL bytes alone are no text", {{"UTF8_STRING", std::string(3, '\0')}}, std::nullopt},
      {"NUL bytes alone, then a text", {{"UTF8_STRING", std::string(2, '\0')}, {"STRING", "next"}}, "next"},
      {"an ATOM reply is no text", {{"UTF8_STRING", std::string("\x04\0\0\0\x05\0\0\0", 8), milliseconds(0), F::Atoms}},
       std::nullopt},
      {"a 16-bit reply is no text", {{"UTF8_STRING", "ABCDEF", milliseconds(0), F::Bits16}}, std::nullopt},
      {"an ATOM reply, then a text",
       {{"UTF8_STRING", std::string("\x04\0\0\0", 4), milliseconds(0), F::Atoms}, {"text/plain;charset=utf-8", "ok"}},
       "ok"},
  };
}

inline std::vector<SecretCase> secret_cases() {
  const std::string hint = "x-kde-passwordManagerHint";
  const Offer text{"UTF8_STRING", "hunter2"};
  return {
      {"hint secret", {text, {hint, "secret"}}, true},
      {"capitals", {text, {hint, "Secret"}}, true},
      {"trailing line feed", {text, {hint, "secret\n"}}, true},
      {"spaces around", {text, {hint, "  SECRET \t"}}, true},
      {"another value", {text, {hint, "public"}}, false},
      {"no hint", {text}, false},
      {"hint answered after 1.2 s", {text, {hint, "secret", milliseconds(1200)}}, true},
      {"hint answered after 2.5 s", {text, {hint, "secret", milliseconds(2500)}}, true},
      {"hint never answered", {text, {hint, "secret", std::nullopt}}, true},
  };
}

// Makes the backend's fake owner offer `offers` and waits until `pb` has seen the change.
using OfferFn = std::function<bool(const std::vector<Offer>&)>;

// Every text case the backend can carry (`x11` adds those only X11 can): what read_text gives.
inline void expect_text_cases(platform::Pasteboard& pb, const OfferFn& offer, bool x11) {
  for (const auto& c : text_cases()) {
    if (!x11 && x11_only(c.offers)) continue;
    ASSERT_TRUE(offer(c.offers)) << c.name;
    auto got = pb.read_text();
    ASSERT_EQ(got.ok(), c.text.has_value()) << c.name << ": " << (got.ok() ? *got : got.error());
    if (c.text) {
      EXPECT_EQ(*got, *c.text) << c.name;
    }
  }
}

inline void expect_secret_cases(platform::Pasteboard& pb, const OfferFn& offer) {
  for (const auto& c : secret_cases()) {
    ASSERT_TRUE(offer(c.offers)) << c.name;
    EXPECT_EQ(pb.content_is_secret(), c.secret) << c.name;
  }
}

}  // namespace clipcases
