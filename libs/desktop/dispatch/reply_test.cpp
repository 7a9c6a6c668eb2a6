#include "desktop/dispatch/reply.h"

#include <gtest/gtest.h>

#include <memory>

#include "desktop/testing/answer_log.h"
#include "desktop/testing/fake_ui_thread.h"

namespace corvessa::desktop {
namespace {

using service::ServiceError;

const Answer kInternalAnswer = Answer::failure(ServiceError(ServiceError::Kind::kInternal));

TEST(AnswerTest, Envelopes) {
  EXPECT_EQ(Answer::success(nullptr).envelope(), R"({"ok":null})");
  EXPECT_EQ(Answer::success(base::json::Array{true, "a"}).envelope(), R"({"ok":[true,"a"]})");
  EXPECT_EQ(Answer::failure(ServiceError(ServiceError::ClientTooOld{"2.0.0"})).envelope(),
            R"({"err":{"kind":"client_too_old","min_version":"2.0.0"}})");
  EXPECT_EQ(Answer::rejection("command x is missing the required key y").envelope(),
            R"({"err":"command x is missing the required key y"})");
}

class ReplyTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::FakeUiThread> ui_ = std::make_shared<testing::FakeUiThread>();
  testing::AnswerLog log_;
};

TEST_F(ReplyTest, AnswersOnTheEventLoopOnlyOnce) {
  Reply reply = log_.reply(ui_);
  reply.answer(Answer::success(1));
  EXPECT_TRUE(reply.answered());
  reply.answer(Answer::success(2));
  EXPECT_TRUE(log_.answers().empty());

  ui_->run_all();
  EXPECT_EQ(log_.answers(), std::vector{Answer::success(1)});
}

TEST_F(ReplyTest, DroppedUnansweredAnswersInternal) {
  { Reply reply = log_.reply(ui_); }
  ui_->run_all();
  EXPECT_EQ(log_.answers(), std::vector{kInternalAnswer});
}

TEST_F(ReplyTest, MovedFromReplyDoesNotAnswer) {
  Reply reply = log_.reply(ui_);
  {
    Reply taken = std::move(reply);
    taken.answer(Answer::success("x"));
  }
  ui_->run_all();
  EXPECT_EQ(log_.answers(), std::vector{Answer::success("x")});
}

TEST_F(ReplyTest, ReplacedUnansweredAnswersInternal) {
  testing::AnswerLog other;
  Reply reply = log_.reply(ui_);
  reply = other.reply(ui_);
  reply.answer(Answer::success(true));
  ui_->run_all();
  EXPECT_EQ(log_.answers(), std::vector{kInternalAnswer});
  EXPECT_EQ(other.answers(), std::vector{Answer::success(true)});
}

}  // namespace
}  // namespace corvessa::desktop
