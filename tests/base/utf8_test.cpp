/*
 * Tests the UTF-8 helpers: strict validation, lossy decoding with replacement characters, trimming
 * of Unicode white space, splitting into pieces under a byte budget at character boundaries, and
 * encoding one code point. Each test is a table of bytes and expected results, printed escaped on
 * failure.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace vessmark::utf8 {
namespace {

TEST(Utf8, StrictValidation) {
  struct Case { std::string bytes; bool valid; };
  // Strict means no stray or missing continuation bytes, no overlong forms, no surrogates and
  // nothing past U+10FFFF; a NUL byte is still valid.
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xB1" "and" "\xC3\xBA", true},         // ñandú
      {"\xE2\x82\xAC", true},                 // €
      {"\xF0\x9F\x98\x80", true},             // U+1F600
      {"\xF4\x8F\xBF\xBF", true},             // U+10FFFF
      {std::string("a\0b", 3), true},
      {"\x80", false},                        // stray continuation
      {"\xC3", false},                        // truncated
      {"\xC0\xAF", false},                    // overlong '/'
      {"\xE0\x80\xAF", false},                // overlong
      {"\xED\xA0\x80", false},                // surrogate U+D800
      {"\xF4\x90\x80\x80", false},            // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},
      {"\xFF", false},
      {"ok\xE2\x82", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

TEST(Utf8, LossyDecodingReplacesEachMaximalIllFormedPart) {
  // R is U+FFFD, the replacement character, in UTF-8.
  const std::string R = "\xEF\xBF\xBD";
  struct Case { std::string bytes; std::string text; };
  // A sequence that starts well but is cut short gives one R, as with E2 82. A byte that cannot
  // continue what came before gives its own R: F4 90 80 80 gives four, since F4 may not be
  // followed by 90.
  const Case cases[] = {
      {"abc", "abc"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xC3", R},
      {"\xE2\x82", R},                        // truncated three-byte form: one replacement
      {"\xF0\x9F\x98", R},
      {"\xE0\x80\xAF", R + R + R},            // E0 80 is never a prefix
      {"\xED\xA0\x80", R + R + R},            // surrogate
      {"\x80\x80", R + R},
      {"\xC3\xB1\xFF\xC3\xB1", "\xC3\xB1" + R + "\xC3\xB1"},
      {"\xF4\x90\x80\x80", R + R + R + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_lossy(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
    // Whatever the input, the output is valid UTF-8.
    EXPECT_TRUE(is_valid_utf8(decode_lossy(c.bytes)));
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  struct Case { std::string text; std::string trimmed; };
  // Trimming follows the Unicode White_Space property, not only ASCII; an invalid byte counts as
  // text, so "x\xFF " loses only the space.
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xC2\xA0x\xC2\xA0", "x"},                       // no-break space
      {"\xE3\x80\x80x\xE2\x80\xA8", "x"},               // ideographic space, line separator
      {"\xC2\x85x\xE1\x9A\x80", "x"},                   // next line, ogham space mark
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space is not White_Space
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},               // nor is the byte-order mark
      {"   ", ""},
      {"", ""},
      {"x\xFF ", "x\xFF"},                               // invalid bytes are kept
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << ::testing::PrintToString(c.text);
  EXPECT_EQ(trim_white_space_start("  a  "), "a  ");
  EXPECT_EQ(trim_white_space_end("  a  "), "  a");
}

TEST(Utf8, SplitsAtCharacterBoundaries) {
  struct Case { std::string text; std::size_t budget; std::vector<std::string> pieces; };
  // Each piece holds at most budget bytes and ends on a character boundary when one fits: with
  // budget 3, "abñc" is cut after "ab", since a third byte would split the two-byte ñ. A budget of
  // 0 still takes one byte per piece.
  const Case cases[] = {
      {"", 900, {""}},
      {"abcdef", 4, {"abcd", "ef"}},
      {"abcd", 4, {"abcd"}},
      {"ab\xC3\xB1" "c", 3, {"ab", "\xC3\xB1" "c"}},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 5, {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}},
      {"\xE2\x82\xAC\xE2\x82\xAC", 4, {"\xE2\x82\xAC", "\xE2\x82\xAC"}},
      // No boundary within the budget: cut anyway so the split ends.
      {"\xF0\x9F\x98\x80", 2, {"\xF0\x9F", "\x98\x80"}},
      {"\x80\x80\x80\x80\x80", 2, {"\x80\x80", "\x80\x80", "\x80"}},
      {"ab", 0, {"a", "b"}},
  };
  for (const auto& c : cases) {
    auto pieces = split_at_char_boundaries(c.text, c.budget);
    std::vector<std::string> got(pieces.begin(), pieces.end());
    EXPECT_EQ(got, c.pieces) << ::testing::PrintToString(c.text) << " / " << c.budget;
  }
  // A long secret: every piece but the last between budget-3 and budget bytes.
  std::string text;
  // Every third character is a four-byte form, so a cut can fall up to three bytes short of the
  // budget: 897 is the least for any piece but the last.
  for (int i = 0; i < 700; ++i) text += i % 3 ? "a" : "\xF0\x9F\x98\x80";
  auto pieces = split_at_char_boundaries(text, 900);
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    joined += pieces[i];
    EXPECT_TRUE(is_valid_utf8(pieces[i]));
    if (i + 1 < pieces.size()) {
      EXPECT_GE(pieces[i].size(), 897u);
    }
    EXPECT_LE(pieces[i].size(), 900u);
  }
  // The joined pieces give back the text, so nothing is lost or doubled.
  EXPECT_EQ(joined, text);
}

TEST(Utf8, EncodesCodePoints) {
  struct Case { char32_t c; std::string bytes; };
  // A surrogate and a value past U+10FFFF are both written as the replacement character.
  const Case cases[] = {{U'A', "A"}, {0xF1, "\xC3\xB1"}, {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xF0\x9F\x98\x80"},
                        {0xD800, "\xEF\xBF\xBD"}, {0x110000, "\xEF\xBF\xBD"}};
  for (const auto& c : cases) {
    std::string out;
    append_code_point(out, c.c);
    EXPECT_EQ(out, c.bytes);
  }
}

}  // namespace
}  // namespace vessmark::utf8
