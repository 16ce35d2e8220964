#include "commands/catalogue.hpp"
#include "commands/commands.hpp"
#include "commands/install/install_dmg.hpp"
#include "commands/install/install_leftovers.hpp"
#include "commands/install/install_names.hpp"
#include "commands/install/install_progress.hpp"
#include "commands/install/open_app.hpp"
#include "commands/install/unique_path.hpp"
#include "commands/install/verify_signature.hpp"
#include "shell/shell.hpp"
#include "sys/files/remove_tree.hpp"
#include "sys/http/download_buffer.hpp"
#include "sys/http/http_client.hpp"
#include "sys/signature/minisign.hpp"
#include "sys/text/text.hpp"
#include "sys/text/utf8.hpp"

#include <cerrno>
#include <cstdio>
#include <new>
#include <sys/stat.h>
#include <system_error>

namespace quillfrost_hub {

namespace {

constexpr const char* ellipsis = "\u2026";

std::vector<HttpHeader> credential_headers(
    const std::optional<std::string>& token, const std::optional<std::string>& cf_access_token)
{
    std::vector<HttpHeader> headers;
    if (token)
        headers.push_back({ "Authorization", "Bearer " + *token });
    if (cf_access_token)
        headers.push_back({ "Cookie", "CF_Authorization=" + *cf_access_token });
    return headers;
}

// Downloads the whole image into memory, one "downloading" event per received chunk, and
// hashes every chunk for the pre-hashed signature as it arrives, while it is still in the
// processor's caches: checking the signature then needs no second pass over hundreds of
// mebibytes. (A hashing thread of its own measured slower: the copies it needs cost more
// than the overlap gains when the processors are busy with the transfer.)
Result<std::string> download_image(HttpClient& client, const std::string& url, const std::vector<HttpHeader>& headers,
    InstallProgressReporter& reporter, const std::string& downloading_message, uint64_t size_limit, minisign::Prehash& hash)
{
    DownloadBuffer image(size_limit);
    // A refusal's body is only shown as text.
    DownloadBuffer refusal_body(text_body_ceiling);
    bool refusal_cut = false;
    uint64_t announced = 0;
    uint64_t received = 0;
    bool accepted = false;

    AppendRefusals const refusals {
        "the disk image is larger than " + size_text(size_limit) + ", the most the hub accepts",
        "not enough memory for the downloaded image",
    };
    HttpStreamHandlers handlers;
    handlers.on_head = [&](const HttpResponseHead& head) -> Result<void> {
        accepted = is_success_status(head.status);
        if (!accepted)
            return {};
        announced = head.content_length.value_or(0);
        // Refused as announced: waiting for the bytes past the limit would only let a server
        // that then stalls or trickles hold the install for as long as it likes.
        if (announced > size_limit)
            return make_error(refusals.past_ceiling);
        image.reserve_announced(announced);
        return {};
    };
    handlers.on_chunk = [&](std::string_view chunk) -> Result<void> {
        if (!accepted) {
            if (refusal_body.append(chunk) == Appended::All)
                return {};
            // The beginning tells the user enough; the rest is not read.
            refusal_cut = true;
            return make_error("the answer is longer than " + size_text(text_body_ceiling));
        }
        auto kept = append_result(image.append(chunk), refusals);
        if (!kept)
            return kept;
        hash.update(chunk);
        received += chunk.size();
        double progress = announced != 0 ? static_cast<double>(received) / static_cast<double>(announced) : 0.0;
        reporter.send("downloading", progress, downloading_message);
        return {};
    };

    auto exchange = client.get(url, headers, handlers);
    if (exchange.failed_before_response())
        return reporter.fail("Download failed: " + *exchange.failure);
    if (!is_success_status(exchange.head->status)) {
        auto body = exchange.body_interrupted() && !refusal_cut ? std::string() : lossy_utf8(refusal_body.take());
        return reporter.fail("Download returned " + status_with_reason(exchange.head->status) + ": " + body);
    }
    if (exchange.body_interrupted())
        return reporter.fail("Download interrupted: " + *exchange.failure);
    return image.take();
}

// The signature text when the endpoint publishes one: a completed request, a success status
// and a body that is not blank. Any other answer only means that none is published.
std::optional<std::string> fetch_signature(HttpClient& client, const std::string& url, const std::vector<HttpHeader>& headers)
{
    auto answer = client.get_buffered(url + "?format=signature", headers);
    if (!answer.exchange.succeeded() || !is_success_status(answer.exchange.head->status))
        return std::nullopt;
    auto text = lossy_utf8(answer.body);
    if (trim_white_space(text).empty())
        return std::nullopt;
    return text;
}

Result<std::filesystem::path> make_working_folder(const std::filesystem::path& destination)
{
    std::error_code error;
    auto temporary = std::filesystem::temp_directory_path(error);
    if (error)
        return make_error("Failed to create a working folder: " + error.message());
    auto folder = unique_path(temporary, working_folder_base(destination));
    // Private from the start, whatever the umask: in a temporary folder that every user
    // shares, another could otherwise replace the checked image before it is attached.
    if (::mkdir(folder.c_str(), 0700) != 0)
        return make_error("Failed to create a working folder: " + std::system_category().message(errno));
    return folder;
}

}

Result<Json> install_app(const AppHandle& app, const std::string& app_id, const std::optional<std::string>& token,
    const std::optional<std::string>& cf_access_token)
{
    auto const* candidate = find_candidate(app.qa_channel(), app_id);
    if (!candidate)
        return make_error("Unknown app: " + app_id);
    auto const& settings = app.settings();
    std::string const name(candidate->name);
    auto const& origin = app.qa_channel() ? settings.qa_downloads_origin : settings.downloads_origin;
    auto const url = origin + "/download/" + std::string(candidate->slug) + "/mac";
    auto const long_work = app.shell.begin_long_work("Installing " + name);

    // An app the user has open would lose its files under it, and the user their work: nothing
    // is fetched while it runs, and it is looked for again just before its bundle is replaced.
    auto const target = settings.applications_dir / bundle_name_of(name);
    settle_former_copies(settings.applications_dir, name);
    auto closed = refuse_while_open(target, name);
    if (!closed)
        return closed.error();

    InstallProgressReporter reporter(app.shell, app_id);
    auto const downloading_message = "Downloading " + name + ellipsis;
    reporter.send("downloading", 0.0, downloading_message);

    auto client = HttpClient::build({ .extra_ca_file = settings.ca_file });
    if (!client)
        return make_error("Failed to build HTTP client: " + client.message());
    auto const headers = credential_headers(token, cf_access_token);

    minisign::Prehash hash;
    auto image = download_image(*client, url, headers, reporter, downloading_message, settings.image_size_limit, hash);
    if (!image)
        return image.error();
    reporter.send("verifying", 1.0, "Verifying " + name + ellipsis);

    // The digest decides nothing by itself: it is only compared against a signature that
    // the installer key verifies.
    if (auto signature = fetch_signature(*client, url, headers)) {
        auto verified = verify_signature(hash.finish(), *signature, settings.installer_public_key);
        if (!verified)
            return reporter.fail(verified.message());
    } else {
        auto refusal = "No signature published for " + name + ". Refusing to install unverified bytes.";
        if (candidate->signing_required)
            return reporter.fail(refusal);
        std::fprintf(stderr, "[install] %s (tolerated: signing_required = false)\n", refusal.c_str());
        std::fflush(stderr);
    }
    reporter.send("installing", 1.0, "Installing " + name + ellipsis);

    InstallTools const tools { .search_first = settings.tools_path, .team_id = settings.team_id };
    // Before anything of this installation is written: what a killed one left may be what
    // stands between this one and a full disk.
    remove_install_leftovers(settings.applications_dir, name, tools);
    auto working_folder = make_working_folder(settings.applications_dir);
    if (!working_folder)
        return working_folder.error();
    auto still_closed = [&]() -> Result<void> {
        auto closed_now = refuse_while_open(target, name);
        if (!closed_now)
            return reporter.fail(closed_now.message());
        return {};
    };
    auto installed = install_dmg(*working_folder, settings.applications_dir, name, std::move(*image), tools, still_closed);
    (void)remove_tree(*working_folder);
    if (!installed)
        return installed.error();

    reporter.send("complete", 1.0, name + " installed successfully");
    return Json(nullptr);
}

}
