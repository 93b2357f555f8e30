/*
 * Tests how readMessage classifies lines and keeps an id's exact text. Also tests how the line
 * writers echo ids and escape text, and what checkArguments accepts or reports for a small table
 * of parameters.
 */
#include "mcp/rpc.h"

#include <gtest/gtest.h>

#include "mcp/arguments.h"

namespace {

using mcp::Message;
using mcp::RpcCode;

// Members are matched by their exact names, so "ID" and "Method" are ignored. A 30-digit id, too
// large for any machine integer, survives as text, and the spaces around the line are trimmed.
TEST(ReadMessage, KeepsTheIdsTextAndTakesMembersByTheirExactNames) {
  const Message m = mcp::readMessage(
      R"( {"ID":5,"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"tools/call",)"
      R"("Method":"x","params":{"name":"chat"}} )");
  EXPECT_EQ(m.kind, Message::Kind::Request);
  EXPECT_EQ(m.id, "123456789012345678901234567890");
  EXPECT_EQ(m.method, "tools/call");
  EXPECT_EQ(m.params, R"({"name":"chat"})");
}

// A response is a line with an id and a result but no method. A batch keeps its trimmed array text
// in params for the session to split.
TEST(ReadMessage, TellsNotificationsResponsesAndBlankLinesApart) {
  EXPECT_EQ(mcp::readMessage(R"({"jsonrpc":"2.0","method":"n","params":null})").kind,
            Message::Kind::Notification);
  EXPECT_EQ(mcp::readMessage(R"({"jsonrpc":"2.0","id":"a","result":{}})").kind,
            Message::Kind::Response);
  EXPECT_EQ(mcp::readMessage(" \t\r").kind, Message::Kind::Blank);
  const Message batch = mcp::readMessage(R"( [{"jsonrpc":"2.0","id":1,"method":"ping"}] )");
  EXPECT_EQ(batch.kind, Message::Kind::Batch);
  EXPECT_EQ(batch.params, R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])");
}

// "17" is JSON but not an object. The id [1] is neither a string nor an integer, so there is none
// to echo. The id is checked before jsonrpc, which is why "x" is still echoed when jsonrpc is the
// number 2.0. A null method is not a string.
TEST(ReadMessage, AnswersWhatIsNoRequestWithTheRightCodeAndTheIdWhenItHasOne) {
  struct Case {
    const char* line;
    RpcCode code;
    const char* id;
  } cases[] = {
      {"{", RpcCode::ParseError, "null"},
      {"17", RpcCode::InvalidRequest, "null"},
      {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", RpcCode::InvalidRequest, "null"},
      {R"({"jsonrpc":2.0,"id":"x","method":"ping"})", RpcCode::InvalidRequest, R"("x")"},
      {R"({"jsonrpc":"2.0","id":3})", RpcCode::InvalidRequest, "3"},
      {R"({"jsonrpc":"2.0","id":3,"method":null})", RpcCode::InvalidRequest, "3"},
  };
  for (const Case& c : cases) {
    const Message m = mcp::readMessage(c.line);
    EXPECT_EQ(m.kind, Message::Kind::Invalid) << c.line;
    EXPECT_EQ(m.code, c.code) << c.line;
    EXPECT_EQ(m.id, c.id) << c.line;
  }
}

TEST(RpcLines, EchoTheIdAndEscapeAsEveryJsonOfTheProgram) {
  EXPECT_EQ(mcp::errorLine("null", RpcCode::MethodNotFound, "Method not found: <x>"),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,)"
            R"("message":"Method not found: \u003cx\u003e"}})");
  EXPECT_EQ(mcp::resultLine("99999999999999999999", "{ }"),
            R"({"jsonrpc":"2.0","id":99999999999999999999,"result":{}})");
  EXPECT_EQ(mcp::errorLine("1", RpcCode::UnsupportedProtocolVersion, "Unsupported protocol version",
                           R"({"supported":["2026-07-28"]})"),
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32022,"message":"Unsupported protocol )"
            R"(version","data":{"supported":["2026-07-28"]}}})");
}

constexpr std::string_view kKinds[] = {"place", "note"};
// "kind" is required and limited to the two values in kKinds; "fresh" is an optional boolean.
constexpr mcp::Param kParams[] = {
    {"kind", mcp::ArgType::String, mcp::Need::Required, "", kKinds},
    {"fresh", mcp::ArgType::Boolean, mcp::Need::Optional, ""},
};

TEST(CheckArguments, TakesArgumentsThatFitAndNamesEveryProblemOfThoseThatDoNot) {
  mcp::Arguments args;
  EXPECT_EQ(mcp::checkArguments(R"({"kind":"note","fresh":true})", kParams, args), "");
  EXPECT_EQ(args.text("kind"), "note");
  EXPECT_TRUE(args.flag("fresh"));

  // Empty arguments text counts as no arguments, so the required "kind" is missing.
  EXPECT_EQ(mcp::checkArguments("", kParams, args), R"(missing required argument "kind")");
  // Every problem is reported, joined by "; ". The unknown key is quoted with its escape, and the
  // tool's own parameters are listed.
  EXPECT_EQ(mcp::checkArguments(R"({"kind":"car","fresh":1,"x\n":0})", kParams, args),
            R"(argument "kind" must be one of: place, note; argument "fresh" must be a )"
            R"(boolean; unknown argument "x\n" (this tool takes kind, fresh))");
  EXPECT_EQ(mcp::checkArguments(R"(["note"])", kParams, args), "arguments must be a JSON object");
  // Seven unknown members here: the message names some of them and sums up the last two as "and 2
  // more".
  const std::string many = R"({"a":1,"b":1,"c":1,"d":1,"e":1,"f":1,"g":1,"kind":"note"})";
  EXPECT_TRUE(mcp::checkArguments(many, kParams, args).ends_with("; and 2 more"));
}

TEST(CheckArguments, AStringMayHoldOneMebibyteAndNoMore) {
  mcp::Arguments args;
  constexpr mcp::Param text[] = {{"t", mcp::ArgType::String, mcp::Need::Required, ""}};
  const std::string fits(mcp::kArgumentLimit, 'x');
  EXPECT_EQ(mcp::checkArguments(R"({"t":")" + fits + R"("})", text, args), "");
  // One character past the limit fails, even when it is written as an escape.
  EXPECT_EQ(mcp::checkArguments(R"({"t":")" + fits + R"(\u00e9"})", text, args),
            R"(argument "t" is longer than 1 MiB)");
}

}  // namespace
