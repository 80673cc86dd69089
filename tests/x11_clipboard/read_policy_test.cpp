// Other owners' clipboards read through the shared read policy: the owners of
// support/clip_read_cases.hpp, played by a scripted X client.
#include <map>
#include <memory>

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

class ReadPolicyTest : public PasteboardTest {
 protected:
  // A scripted owner of the offers, held until the next; the previous one is seen leaving first.
  clipcases::OfferFn offer = [this](const std::vector<clipcases::Offer>& offers) {
    if (owner_) {
      const auto leaving = pb_->change_count();
      owner_.reset();
      if (!count_moves_from(leaving)) return false;
    }
    const auto before = pb_->change_count();
    owner_ = std::make_unique<ScriptedOwner>(answers_of(offers));
    return owner_->owns() && count_moves_from(before);
  };

 private:
  std::unique_ptr<ScriptedOwner> owner_;
};

TEST_F(ReadPolicyTest, TextIsTheFirstOfferedTypeThatGivesOne) { clipcases::expect_text_cases(*pb_, offer, true); }

TEST_F(ReadPolicyTest, TheHintMarksSecretsAndAHintNotReadInTimeToo) { clipcases::expect_secret_cases(*pb_, offer); }

}  // namespace
}  // namespace x11test
