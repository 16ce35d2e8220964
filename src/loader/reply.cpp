/*
 * Builds the loader scheme's responses, recording the content type both as a header and as a field
 * of its own.
 */
#include "loader/reply.hpp"

namespace quillfrost_hub::loader {

shell::SchemeResponse reply(int status, std::string content_type, std::string body)
{
    shell::SchemeResponse response;
    response.status = status;
    // The header list copies content_type, so it has to be filled before the next statement moves
    // the string away; in the other order the header could be sent empty.
    response.headers = { { "content-type", content_type }, { "cache-control", "no-store" } };
    response.content_type = std::move(content_type);
    response.body = std::move(body);
    return response;
}

}
