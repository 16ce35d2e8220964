/*
 * Two tables drive decode_base64 from both sides: text it must turn into exact bytes, and text it
 * must refuse with an exact message. Each row stops the test if the decoder takes the wrong side,
 * so a value is read only after a success.
 */
#include "sys/text/base64.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;

TEST(Base64, DecodesCanonicalText)
{
    struct Case {
        const char* text;
        // Held as std::string because decoded bytes may include NUL: the last row passes its
        // length, 3, so the final zero byte is compared too.
        std::string bytes;
    } const cases[] = {
        { "", "" },
        { "Zg==", "f" },
        { "Zm8=", "fo" },
        { "Zm9v", "foo" },
        { "Zm9vYmFy", "foobar" },
        { "+/8A", std::string("\xfb\xff\x00", 3) },
    };
    for (auto const& c : cases) {
        auto decoded = decode_base64(c.text);
        ASSERT_TRUE(decoded) << c.text << ": " << decoded.message();
        EXPECT_EQ(*decoded, c.bytes) << c.text;
    }
}

TEST(Base64, RefusesAnythingButCanonicalStandardBase64)
{
    struct Case {
        const char* text;
        // Offsets count from zero, so the `-` (45) after four good symbols is at 4. A last symbol
        // must not carry unused bits: in `Zh==` the `h` is 33, binary 100001, and one byte leaves
        // its low four bits over, which are not zero.
        const char* message;
    } const cases[] = {
        { "Zm9v\nYmFy", "Invalid symbol 10, offset 4." },
        { "Zm9v YmFy", "Invalid symbol 32, offset 4." },
        { "Zm9v-_", "Invalid symbol 45, offset 4." },
        { "Zg==Zg==", "Invalid symbol 61, offset 2." },
        { "Zm9vY", "Invalid input length." },
        { "Zg", "Invalid padding" },
        { "Zg=", "Invalid padding" },
        { "Zm8==", "Invalid padding" },
        { "Zh==", "Invalid last symbol 104, offset 1." },
        { "Zm9=", "Invalid last symbol 57, offset 2." },
    };
    for (auto const& c : cases) {
        auto decoded = decode_base64(c.text);
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(decoded.message(), c.message) << c.text;
    }
}
