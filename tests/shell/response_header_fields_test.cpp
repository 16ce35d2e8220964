// The header fields of a `loader` response as both web views are given them.

#include "shell/response_header_fields.hpp"

#include <gtest/gtest.h>

using namespace quillfrost_hub::shell;

// Checks how response_header_fields tidies a response's header fields. Names that differ just in
// case are joined under the first spelling, their values in the order given: `no-store` and then
// `no-cache` become `no-store, no-cache`. The content type is dropped in either case, because the
// response states it separately.
TEST(ResponseHeaderFields, EachNameOnceWithoutRegardToCaseAndNoContentType)
{
    struct Case {
        const char* name;
        HeaderFields given;
        HeaderFields expected;
    } const cases[] = {
        { "none", {}, {} },
        { "distinct names, in order", { { "cache-control", "no-store" }, { "x-frame-options", "deny" } },
            { { "cache-control", "no-store" }, { "x-frame-options", "deny" } } },
        { "a name given twice in two cases", { { "cache-control", "no-store" }, { "Cache-Control", "no-cache" } },
            { { "cache-control", "no-store, no-cache" } } },
        { "the type, which the response gives", { { "content-type", "text/plain" }, { "CONTENT-TYPE", "x" }, { "vary", "*" } },
            { { "vary", "*" } } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(response_header_fields(c.given), c.expected) << c.name;
}
