// Inputs that the fuzz targets (fuzz/) found to break a parser, kept so they never break it
// again. Several were memory faults that only the sanitizer build of this suite can see.

#include "sys/signature/minisign.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub;

TEST(FuzzRegressions, PublicKeyFileIsReadFromTextThatOutlivesItsLines)
{
    // The lines of the file were once views into a trimmed copy destroyed before they were read.
    std::string const line = "RWQuEHNTigVK9HqbWEDP4iGv2rJE1UF+VuQxslMdBuR+B+w2N8qLuh9R";
    auto expected = minisign::parse_public_key(line);
    ASSERT_TRUE(expected) << expected.message();
    for (auto const& file : { "untrusted comment: minisign public key F44A058A5373102E\n" + line + "\n",
             "  untrusted comment: a comment long enough to live on the heap\r\n" + line + "  \n\n" }) {
        auto key = minisign::parse_public_key_file(file);
        ASSERT_TRUE(key) << key.message();
        EXPECT_EQ(key->key, expected->key);
        EXPECT_EQ(key->key_id, expected->key_id);
    }
}
