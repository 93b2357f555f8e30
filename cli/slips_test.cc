/*
 * Tests the slip helpers: withFlagsAfterCommand rewriting a line whose flags precede the command
 * word, deviceCommandHint turning stray words into a vumo do suggestion, unknownTopicNote for help
 * topics, and meantCommand never mapping a plain word to a dashed one.
 */
#include "slips.h"

#include <gtest/gtest.h>

namespace {

// Builds Arguments with only words and json set; every other field keeps its default.
Arguments words(std::vector<std::string> w, bool json = false) {
  Arguments a;
  a.words = std::move(w);
  a.json = json;
  return a;
}

}  // namespace

TEST(WithFlagsAfterCommandTest, MovesTheFlagsBeforeTheFirstCommandWord) {
  EXPECT_EQ(withFlagsAfterCommand(words({"--new", "chat", "hi"})), "vumo chat --new hi");
  // Only the first command word moves to the front; words between the flag and it, like hi, keep
  // their order after the flag.
  EXPECT_EQ(withFlagsAfterCommand(words({"--new", "hi", "chat", "there"})),
            "vumo chat --new hi there");
  // With json set, --json goes after every other word.
  EXPECT_EQ(withFlagsAfterCommand(words({"-x", "devices"}, true)), "vumo devices -x --json");
  // A word a shell would split or expand is quoted.
  EXPECT_EQ(withFlagsAfterCommand(words({"--new", "chat", "book it", ""})),
            "vumo chat --new \"book it\" \"\"");
}

TEST(WithFlagsAfterCommandTest, MendsAFlagTheCommandDoesNotKnowWhenOneIsClose) {
  EXPECT_EQ(withFlagsAfterCommand(words({"--jsn", "devices"})), "vumo devices --json");
  EXPECT_EQ(withFlagsAfterCommand(words({"--nwe", "ask", "hi"})), "vumo ask --new hi");
  // The mended flag replaces the whole word, its =1 value included.
  EXPECT_EQ(withFlagsAfterCommand(words({"--new=1", "chat"})), "vumo chat --new");
  // With no flag close enough, the word stays as typed.
  EXPECT_EQ(withFlagsAfterCommand(words({"--zzzzzz", "chat"})), "vumo chat --zzzzzz");
  // Words after the command word are left as typed: they may be text.
  EXPECT_EQ(withFlagsAfterCommand(words({"--new", "chat", "--nwe"})), "vumo chat --new --nwe");
}

TEST(WithFlagsAfterCommandTest, NoneWithoutALeadingFlagAndACommandWordAfterIt) {
  EXPECT_EQ(withFlagsAfterCommand(words({"fan", "chat"})), std::nullopt);
  // hi names no command, so no rewrite is offered.
  EXPECT_EQ(withFlagsAfterCommand(words({"--new", "hi"})), std::nullopt);
  // Neither -- nor - counts as a leading flag.
  EXPECT_EQ(withFlagsAfterCommand(words({"--", "chat"})), std::nullopt);
  EXPECT_EQ(withFlagsAfterCommand(words({"-", "chat"})), std::nullopt);
  // Dashed command words are vumo's own flags, not commands to move to.
  EXPECT_EQ(withFlagsAfterCommand(words({"--jsn", "--help"})), std::nullopt);
  EXPECT_EQ(withFlagsAfterCommand(words({})), std::nullopt);
}

TEST(DeviceCommandHintTest, OffersTheWordsAsOneDeviceCommand) {
  EXPECT_EQ(deviceCommandHint({"fan", "off"}),
            "vumo: to send a device command: vumo do \"fan off\"\n");
  // A single word holding quotes and a newline comes back quoted with backslash escapes.
  EXPECT_EQ(deviceCommandHint({"say \"hi\"\n"}),
            "vumo: to send a device command: vumo do \"say \\\"hi\\\"\\n\"\n");
  EXPECT_EQ(deviceCommandHint({"fan", "--new"}), std::nullopt);
  // Words that trim to nothing give no hint.
  EXPECT_EQ(deviceCommandHint({" ", ""}), std::nullopt);
}

TEST(UnknownTopicNoteTest, NamesATopicThatIsNoCommand) {
  EXPECT_EQ(unknownTopicNote("devcies"),
            "vumo: no command \"devcies\" (did you mean \"devices\"?)\n");
  EXPECT_EQ(unknownTopicNote("zzz"), "vumo: no command \"zzz\"\n");
  // boxes and -v get no note because findCommand finds each of them.
  EXPECT_EQ(unknownTopicNote("boxes"), std::nullopt);
  EXPECT_EQ(unknownTopicNote("-v"), std::nullopt);
}

TEST(MeantCommandTest, APlainWordIsNeverTakenForADashedOne) {
  // tv gets no suggestion, while a misspelled dashed word maps to a dashed command and a
  // misspelled plain word to a plain one.
  EXPECT_EQ(meantCommand("tv"), std::nullopt);
  EXPECT_EQ(meantCommand("--verison"), "--version");
  EXPECT_EQ(meantCommand("chta"), "chat");
}
