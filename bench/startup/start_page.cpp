// Writes the start page exactly as the shipped hub serves it at start-up, for the start-up
// benchmark's peer to show: the same bytes, so that the two differ only in what the hub adds.
// Prints the remote URL that the page and the hub's delayed navigation go to.
//
//   bench-startup-page PAGE-FILE
// Run it with the HOME the hub will have: the page lists the apps found on disk.

#include "app/app_handle.hpp"
#include "app/build_settings.hpp"
#include "loader/loader_handler.hpp"
#include "shell/headless/headless_shell.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>

using namespace quillfrost_hub;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: bench-startup-page PAGE-FILE\n";
        return 2;
    }
    auto configuration = build_configuration(shipped_build_settings());
    if (!configuration) {
        std::cerr << configuration.message() << "\n";
        return 1;
    }
    RemoteUrl remote_url;
    remote_url.set_once(choose_remote_url(*configuration));
    shell::HeadlessShell shell({});
    TaskRuntime tasks;
    AppHandle app { *configuration, remote_url, shell, tasks };
    auto page = loader::respond(app, shell::SchemeRequest { "/", shell::SchemeRequester::SchemePageOfMainWindow });
    std::ofstream(argv[1], std::ios::binary) << page.body;
    std::cout << remote_url_or_default(remote_url, configuration->build) << "\n";
    return 0;
}
