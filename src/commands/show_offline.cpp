#include "commands/commands.hpp"
#include "shell/shell.hpp"
#include "sys/http/url.hpp"

namespace quillfrost_hub {

Result<void> show_offline(const AppHandle& app, const std::optional<std::string>& return_to)
{
    auto window = app.shell.find_window("main");
    if (!window)
        return make_error("The Hub window is not open");
    std::string url = "loader://index";
    // An empty text is still a page to come back to; only an absent one leaves the query out.
    if (return_to)
        url += "?" + form_urlencoded_pair("return", *return_to);
    return window->navigate(url);
}

}
