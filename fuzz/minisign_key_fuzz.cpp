// Public-key text as it comes from configuration: the one-line form and the two-line file.

#include "fuzz_input.hpp"
#include "sys/signature/minisign.hpp"

#include <cstdlib>

using namespace quillfrost_hub;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto line = minisign::parse_public_key(text);
    auto file = minisign::parse_public_key_file(text);
    // A key read from one line must not read differently once a comment line is put above it.
    if (line && text.find('\n') == std::string_view::npos) {
        auto with_comment = minisign::parse_public_key_file("untrusted comment: fuzz\n" + std::string(text));
        if (!with_comment || with_comment->key != line->key || with_comment->key_id != line->key_id)
            std::abort();
    }
    (void)file;
    return 0;
}
