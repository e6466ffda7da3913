/*
 * Checks UTF-8 decoding of a single code point at offset 0, both its value and its consumed
 * length. Also checks the white-space predicate on ASCII spaces, Unicode spaces and non-space
 * characters.
 */
#include <gtest/gtest.h>

#include "unicode.hpp"

using namespace vellum;

TEST(Unicode, DecodeUtf8) {
    struct Case {
        std::string_view text;
        char32_t value;
        std::size_t length;
    };
    // Each malformed input decodes to REPLACEMENT with length 1, so a caller advancing by length
    // resumes at the very next byte.
    const Case cases[] = {
        {"a", U'a', 1},
        {"\xC3\xA9", U'é', 2},
        {"\xE2\x82\xAC", U'€', 3},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"\xC0\x80", unicode::REPLACEMENT, 1},          // overlong
        {"\xE0\x80\xAF", unicode::REPLACEMENT, 1},      // overlong
        {"\xED\xA0\x80", unicode::REPLACEMENT, 1},      // surrogate
        {"\xF4\x90\x80\x80", unicode::REPLACEMENT, 1},  // past U+10FFFF
        {"\xE2\x82", unicode::REPLACEMENT, 1},          // truncated
        {"\x80", unicode::REPLACEMENT, 1},              // lone continuation
        {"\xFF", unicode::REPLACEMENT, 1},
    };
    for (const Case& c : cases) {
        const unicode::CodePoint cp = unicode::decode_utf8(c.text, 0);
        EXPECT_EQ(cp.value, c.value) << c.text;
        EXPECT_EQ(cp.length, c.length) << c.text;
    }
}

TEST(Unicode, WhiteSpace) {
    for (char32_t c : {U' ', U'\t', U'\n', U'\u00A0', U'\u2003', U'\u3000'}) {
        EXPECT_TRUE(unicode::is_white_space(c)) << static_cast<unsigned>(c);
    }
    // Zero-width and byte-order-mark characters are invisible but do not count as white space.
    for (char32_t c : {U'a', U'\u200B', U'\uFEFF', unicode::REPLACEMENT}) {
        EXPECT_FALSE(unicode::is_white_space(c)) << static_cast<unsigned>(c);
    }
}
