/*
 * Turns the page template into the finished start page by plain text replacement, first the remote
 * URL and then the app list as JSON.
 */
#include "loader/start_page.hpp"

namespace quillfrost_hub::loader {

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again. With "a<b" the match at 1 becomes six characters and the search goes
    // on at 7. The searched text must not be empty, since it would then match at each position and
    // the loop would not end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string script_safe_json(const Json& apps)
{
    std::string json;
    try {
        json = to_compact_json(apps);
    } catch (...) {
        // An app list that cannot be serialized becomes an empty one, so the page still loads and
        // its launcher shows the row saying that no apps are here.
        json = "[]";
    }
    return replace_all(std::move(json), "<", "\\u003c");
}

}

std::string fill_start_page(std::string_view page_template, std::string_view remote_url, const Json& apps)
{
    auto page = replace_all(std::string(page_template), "{{REMOTE_URL}}", remote_url);
    return replace_all(std::move(page), "{{APPS}}", script_safe_json(apps));
}

}
