/*
 * Checks the text returned by skillDocument at three levels: its bytes (line feeds, no carriage
 * returns or tabs, which non-ASCII characters appear), a YAML front matter whose two entries must
 * read back as plain scalars, and the Markdown layout of headings, fenced sign-in commands, table
 * and bullets. It also checks a list of literal phrases the document must contain. documentLines
 * splits the text afresh in each test, and parsePlainEntry plays the part of a YAML reader; a test
 * of its own feeds it values YAML would read differently. indexOf locates headings so that the
 * layout checks are offsets from them.
 */
#include "skill/skill_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Splits on line feeds and drops them, and stops once the view is empty, so a final line feed adds
// no empty last line: both "a\nb\n" and "a\nb" give two lines.
std::vector<std::string> documentLines() {
  std::vector<std::string> lines;
  std::string_view doc = skillDocument();
  while (!doc.empty()) {
    std::size_t end = doc.find('\n');
    if (end == std::string_view::npos) end = doc.size();
    lines.emplace_back(doc.substr(0, end));
    // With no line feed left, end equals size, and min keeps remove_prefix from stepping past the
    // end.
    doc.remove_prefix(std::min(end + 1, doc.size()));
  }
  return lines;
}

// A "key: value" line of a YAML block mapping whose value is a plain
// scalar, read the way a YAML parser would. Empty key when the line is not
// one, or when the value would not come back as the same one-line text.
struct PlainEntry {
  std::string key;
  std::string value;
};

// Splits at the first ": ", and a colon at index 0 means an empty key. For example, "name: vumo"
// gives key "name" and value "vumo".
PlainEntry parsePlainEntry(std::string_view line) {
  std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string_view key = line.substr(0, colon);
  std::string_view value = line.substr(colon + 2);
  // YAML would drop leading or trailing spaces, so such a value would not read back byte for byte.
  if (value.empty() || value.front() == ' ' || value.back() == ' ') return {};
  // Indicators that would turn the value into something other than a plain
  // scalar: a flow collection, quoting, a tag, an alias, a block scalar...
  if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(value.front()) != std::string_view::npos) {
    return {};
  }
  // A second mapping key or a comment would cut the value short.
  if (value.find(": ") != std::string_view::npos || value.find(" #") != std::string_view::npos ||
      value.back() == ':' || value.find('\t') != std::string_view::npos) {
    return {};
  }
  return {std::string(key), std::string(value)};
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Returns lines.size() when the line is absent, so a caller's check against size also proves the
// line was found.
std::size_t indexOf(const std::vector<std::string>& lines, std::string_view line) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == line) return i;
  }
  return lines.size();
}

// With a line feed ending the document, the count of line feeds equals the number of lines
// documentLines returns.
TEST(SkillDocument, HasFortyFiveLinesEachEndedByALineFeed) {
  std::string_view doc = skillDocument();
  ASSERT_FALSE(doc.empty());
  EXPECT_EQ(doc.back(), '\n');
  EXPECT_EQ(std::count(doc.begin(), doc.end(), '\n'), 45);
  EXPECT_EQ(doc.find('\r'), std::string_view::npos);
  EXPECT_EQ(doc.find('\t'), std::string_view::npos);
}

TEST(SkillDocument, FrontMatterReadsAsPlainYaml) {
  auto lines = documentLines();
  // The front matter is exactly two entries between the delimiter lines at indices 0 and 3.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "---");
  EXPECT_EQ(lines[3], "---");

  PlainEntry name = parsePlainEntry(lines[1]);
  EXPECT_EQ(name.key, "name");
  EXPECT_EQ(name.value, "vumo");

  PlainEntry description = parsePlainEntry(lines[2]);
  // Streaming lines[2] shows the raw line when parsing rejected it and the key came back empty.
  EXPECT_EQ(description.key, "description") << lines[2];
  const std::string& d = description.value;
  // Each fact is only a substring check, so order and surrounding wording are free; the ellipsis
  // entry requires a quoted example command.
  for (std::string_view fact :
       {"Vumo",      "smart home", "assistant", "terminal",  "vumo CLI",     "lights", "fans",
        "relays",    "TVs",        "scenes",    "schedules", "Rapido",       "Swiggy", "\"vumo …\"",
        "on or off", "bike",       "auto",      "cab",       "check a ride", "memory"}) {
    EXPECT_TRUE(contains(d, fact)) << fact;
  }
}

// Each rejected case trips a different guard: a second ": ", a " #" comment, a leading quote
// indicator and a trailing colon. Quotes inside a value pass, because only its first character is
// checked against the indicators.
TEST(SkillDocument, ParserRejectsValuesYamlWouldReadDifferently) {
  EXPECT_EQ(parsePlainEntry("description: use it: now").key, "");
  EXPECT_EQ(parsePlainEntry("description: use it #now").key, "");
  EXPECT_EQ(parsePlainEntry("description: \"quoted\"").key, "");
  EXPECT_EQ(parsePlainEntry("description: ends with:").key, "");
  EXPECT_EQ(parsePlainEntry("description: plain, with \"quotes\" inside").key, "description");
}

// All positions are worked out from the heading indices: Sign in at 10, Everyday use 9 lines later
// at 19, Rules 17 after that at 36, and the Rules bullets run to the last index, 44.
TEST(SkillDocument, BlocksStandInOrder) {
  auto lines = documentLines();
  ASSERT_EQ(lines.size(), 45u);
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], "# Vumo CLI");
  EXPECT_EQ(lines[6], "");
  // Two lines of introduction, then each section behind an empty line.
  EXPECT_NE(lines[7], "");
  EXPECT_NE(lines[8], "");
  EXPECT_TRUE(contains(lines[7], "https://api.vumo.ai"));
  EXPECT_TRUE(contains(lines[8], "`vumo version`"));

  std::size_t signIn = indexOf(lines, "## Sign in (once)");
  std::size_t everyday = indexOf(lines, "## Everyday use");
  std::size_t rules = indexOf(lines, "## Rules");
  ASSERT_EQ(signIn, 10u);
  ASSERT_LT(signIn, everyday);
  ASSERT_LT(everyday, rules);
  ASSERT_LT(rules, lines.size());
  // Each heading must stand between empty lines; heading - 1 cannot wrap, because the assertions
  // above place every heading at index 10 or later.
  for (std::size_t heading : {signIn, everyday, rules}) {
    EXPECT_EQ(lines[heading - 1], "") << heading;
    EXPECT_EQ(lines[heading + 1], "") << heading;
  }

  // Sign in: fence, three commands, fence, the line about the code.
  EXPECT_EQ(lines[signIn + 2], "```sh");
  EXPECT_EQ(lines[signIn + 6], "```");
  EXPECT_TRUE(contains(lines[signIn + 7], "guess"));
  EXPECT_EQ(everyday, signIn + 9);

  // Everyday use: header, separator, eight rows, empty line, three lines.
  EXPECT_EQ(lines[everyday + 2], "| Want | Command |");
  EXPECT_EQ(lines[everyday + 3].find("|---|---|"), 0u);
  // The eight table rows are indices everyday + 4 to everyday + 11, which is 23 to 30.
  for (std::size_t row = everyday + 4; row < everyday + 12; ++row) {
    EXPECT_EQ(lines[row].front(), '|') << row;
    EXPECT_TRUE(contains(lines[row], "| `vumo ")) << lines[row];
  }
  EXPECT_EQ(lines[everyday + 12], "");
  // After the table's empty line come three lines and another empty line, which puts Rules at
  // everyday + 17.
  EXPECT_EQ(rules, everyday + 17);

  // Rules: four bullets, their continuation lines indented by two spaces.
  int bullets = 0;
  // Every line from rules + 2 to the end must be a bullet or a continuation indented by exactly
  // two spaces, so no empty line may fall among or after the bullets.
  for (std::size_t i = rules + 2; i < lines.size(); ++i) {
    if (lines[i].rfind("- ", 0) == 0) {
      ++bullets;
    } else {
      EXPECT_EQ(lines[i].rfind("  ", 0), 0u) << lines[i];
      EXPECT_NE(lines[i][2], ' ') << lines[i];
    }
  }
  EXPECT_EQ(bullets, 4);
  // The first bullet opens in bold.
  EXPECT_EQ(lines[rules + 2].rfind("- **", 0), 0u);
}

// The fence is found by content rather than position, and ASSERT_LT also catches indexOf returning
// size when the fence is missing.
TEST(SkillDocument, SignInCommandsAndTheirComments) {
  auto lines = documentLines();
  std::size_t fence = indexOf(lines, "```sh");
  ASSERT_LT(fence + 3, lines.size());
  const std::string& whoami = lines[fence + 1];
  const std::string& start = lines[fence + 2];
  const std::string& finish = lines[fence + 3];
  EXPECT_EQ(whoami.rfind("vumo whoami --json ", 0), 0u);
  EXPECT_EQ(start.rfind("vumo login --phone +91XXXXXXXXXX --no-prompt ", 0), 0u);
  EXPECT_EQ(finish.rfind("vumo login --phone +91XXXXXXXXXX --code 123456 ", 0), 0u);
  for (const std::string* line : {&whoami, &start, &finish}) {
    EXPECT_NE(line->find(" # "), std::string::npos) << *line;
  }
  // Equal positions of '#' make the comments on the two login lines start in the same column.
  EXPECT_EQ(start.find('#'), finish.find('#'));
  EXPECT_TRUE(contains(start, "WhatsApp"));
}

// Literals are matched verbatim, backticks and quotes included, so rewording any command or phrase
// in the document has to be mirrored here.
TEST(SkillDocument, NamesEveryCommandAndFactAgentsNeed) {
  std::string_view doc = skillDocument();
  for (std::string_view literal : {
           "`vumo do \"turn off the kids fan\"`",
           "`vumo chat \"book a bike ride from ",
           "`vumo chat \"haan book karo\"`",
           "`vumo chat --new \"…\"`",
           "`vumo devices --json`",
           "`vumo schedules --json`",
           "`vumo skills`",
           "`vumo memory`",
           "`vumo memory add place Home \"12 Main Rd, HSR\"`",
           "`--json`",
           "`vumo chat --json` returns `{reply, tools, tool_results, thread_id}`",
           "Flags are strict",
           "refused (exit status 2) and nothing is sent",
           "after `--` every word is text",
           "**Rides and orders cost real money.",
           "fare or total",
           "explicitly agrees",
           "\"yes, book it\"",
           "`vumo chat \"cancel my ride\"`",
           "captain's details",
           "ride PIN",
           "Call captain",
           "picture puzzle",
           "OTP",
           "30 minutes",
       }) {
    EXPECT_TRUE(contains(doc, literal)) << literal;
  }
  for (std::string_view cell : {"Swiggy", "Rapido", "Want", "Command"}) {
    EXPECT_TRUE(contains(doc, cell)) << cell;
  }
}

// Steps through UTF-8 by lead byte: below 0x80 one byte, 0xF0 and up four, 0xE0 and up three,
// otherwise two. The set keeps distinct characters, so a repeat counts once.
TEST(SkillDocument, UsesExactlyThreeCharactersBeyondAscii) {
  std::set<std::string> found;
  std::string_view doc = skillDocument();
  for (std::size_t i = 0; i < doc.size();) {
    unsigned char lead = static_cast<unsigned char>(doc[i]);
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (len > 1) found.insert(std::string(doc.substr(i, len)));
    i += len;
  }
  // Set equality means no other non-ASCII character may appear and each of the three must appear
  // at least once.
  EXPECT_EQ(found, (std::set<std::string>{"—", "…", "→"}));
}

}  // namespace
