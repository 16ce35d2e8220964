// Writes the start page exactly as the shipped hub serves it at start-up, for the start-up
// benchmark's peer to show: the same bytes, so that the two differ only in what the hub adds.
// Writes the page bridge the hub gives every load too, with a secret of the same length, and
// prints the remote URL that the page and the hub's delayed navigation go to, then the web
// view's allow-list pattern for the front end's pages.
//
//   bench-startup-page PAGE-FILE BRIDGE-FILE
// Run it with the HOME the hub will have: the page lists the apps found on disk.

#include "app/build_settings.hpp"
#include "loader/loader_handler.hpp"
#include "shell/headless/headless_hub.hpp"
#include "shell/page_bridge.hpp"
#include "sys/http/url.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>

using namespace quillfrost_hub;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: bench-startup-page PAGE-FILE BRIDGE-FILE\n";
        return 2;
    }
    auto configuration = build_configuration(shipped_build_settings());
    if (!configuration) {
        std::cerr << configuration.message() << "\n";
        return 1;
    }
    auto remote_url = choose_remote_url(*configuration);
    shell::HeadlessHub hub(std::move(*configuration), { .remote_url = std::move(remote_url), .shell = {} });
    auto page = loader::respond(hub.app(), shell::SchemeRequest { "/", shell::SchemeRequester::SchemePageOfMainWindow });
    std::ofstream(argv[1], std::ios::binary) << page.body;
    auto const& front_end_url = hub.configuration().front_end_url;
    auto secret = shell::new_page_secret();
    if (!secret) {
        std::cerr << secret.message() << "\n";
        return 1;
    }
    std::ofstream(argv[2], std::ios::binary) << shell::bridge_script(*secret, front_end_url);
    auto front_end = parse_url(front_end_url);
    std::cout << remote_url_or_default(hub.remote_url(), hub.configuration().build) << "\n"
              << (front_end ? front_end->scheme + "://" + front_end->host + "/*" : "loader://*/*") << "\n";
    return 0;
}
