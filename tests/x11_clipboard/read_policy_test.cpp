// Other owners' clipboards read through the shared read policy: the owners of
// support/clip_read_cases.hpp, played by a scripted X client.
#include <map>

#include "pasteboard_fixture.hpp"
#include "support/clip_read_cases.hpp"

namespace x11test {
namespace {

std::map<std::string, ScriptedOwner::Answer> answers_of(const std::vector<clipcases::Offer>& offers) {
  std::map<std::string, ScriptedOwner::Answer> answers;
  for (const auto& o : offers) {
    ScriptedOwner::Answer a;
    a.value = o.value;
    a.delay = o.delay.value_or(ScriptedOwner::kNever);
    if (o.form == clipcases::Offer::Form::Atoms) {
      a.type = "ATOM";
      a.format = 32;
    } else if (o.form == clipcases::Offer::Form::Bits16) {
      a.format = 16;
    }
    answers[o.type] = a;
  }
  return answers;
}

using ReadPolicyTest = PasteboardTest;

TEST_F(ReadPolicyTest, TextIsTheFirstOfferedTypeThatGivesOne) {
  for (const auto& c : clipcases::text_cases()) {
    const auto before = pb_->change_count();
    ScriptedOwner owner(answers_of(c.offers));
    ASSERT_TRUE(owner.owns()) << c.name;
    ASSERT_TRUE(count_moves_from(before)) << c.name;
    auto got = pb_->read_text();
    ASSERT_EQ(got.ok(), c.text.has_value()) << c.name << ": " << (got.ok() ? *got : got.error());
    if (c.text) {
      EXPECT_EQ(*got, *c.text) << c.name;
    }
  }
}

TEST_F(ReadPolicyTest, TheHintMarksSecretsAndAHintNotReadInTimeToo) {
  for (const auto& c : clipcases::secret_cases()) {
    const auto before = pb_->change_count();
    ScriptedOwner owner(answers_of(c.offers));
    ASSERT_TRUE(owner.owns()) << c.name;
    ASSERT_TRUE(count_moves_from(before)) << c.name;
    EXPECT_EQ(pb_->content_is_secret(), c.secret) << c.name;
  }
}

}  // namespace
}  // namespace x11test
