#include "testbed/site/demo_site.hpp"

#include "sys/json/json.hpp"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <httplib.h>
#include <map>
#include <mutex>
#include <sodium.h>
#include <sstream>
#include <thread>

namespace quillfrost_hub::demo_site {

namespace {

// The most one provider call sends. It also sets how often a download looks at the stopping flag
// and how long a throttled one sleeps at a time.
constexpr size_t chunk_size = 64 * 1024;

// Absent only when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> read_whole_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// A fresh credential per run: nothing the site accepts is written in its source.
std::string random_credential()
{
    // 24 random bytes become 48 hexadecimal digits, and the buffer below has one more place for
    // the terminating NUL.
    unsigned char bytes[24];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

// The sizes are compared first because sodium_memcmp reads the same number of bytes from both
// sides. For equal sizes its running time does not depend on where the texts differ.
bool same_secret(const std::string& given, const std::string& expected)
{
    return given.size() == expected.size() && sodium_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

// Standard base64 with padding. The length libsodium reports includes the NUL: 3 bytes need a
// buffer of 5, which is then cut to the 4 characters of text.
std::string base64(const std::string& bytes)
{
    std::string encoded(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encoded.size() - 1); // the terminating NUL
    return encoded;
}

// Finds one cookie in a Cookie header: for "a=1; b=2" and the name "b" it gives "2". The first
// match wins, and a cookie with an empty value gives an empty string, not an absent one.
std::optional<std::string> cookie_value(const std::string& header, const std::string& name)
{
    std::istringstream pairs(header);
    for (std::string pair; std::getline(pairs, pair, ';');) {
        auto start = pair.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        pair = pair.substr(start);
        // Including the "=" keeps a cookie whose name merely begins with the wanted one from
        // matching.
        if (pair.rfind(name + "=", 0) == 0)
            return pair.substr(name.size() + 1);
    }
    return std::nullopt;
}

// The inverse of walk_from_name; the two lists of names must be changed together. The page
// receives this name in its settings, as an empty string when there is no walk.
std::string walk_name(Walk walk)
{
    switch (walk) {
    case Walk::None:
        return "";
    case Walk::Road:
        return "road";
    case Walk::Return:
        return "return";
    case Walk::HubUpdate:
        return "hub-update";
    case Walk::HubUpdateServing:
        return "hub-update-serving";
    case Walk::InstallTiming:
        return "install-timing";
    }
    return "";
}

struct Download {
    std::string image;
    std::string signature;
};

}

// A name that is not listed gives Walk::None, the same as no name at all, so a caller cannot tell
// a misspelling from an absent walk here.
Walk walk_from_name(const std::string& name)
{
    if (name == "road")
        return Walk::Road;
    if (name == "return")
        return Walk::Return;
    if (name == "hub-update")
        return Walk::HubUpdate;
    if (name == "hub-update-serving")
        return Walk::HubUpdateServing;
    if (name == "install-timing")
        return Walk::InstallTiming;
    return Walk::None;
}

// Accepts decimal digits only, from the first character to the last. "42" gives 42; "42x" stops
// before the end, "-1" and " 42" do not start with a digit, and a number beyond 64 bits reports an
// error, so these are all absent.
std::optional<uint64_t> whole_number(std::string_view text)
{
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Fills in the paths and ports from macros that the build must define. Options not set here keep
// the defaults of SiteOptions.
SiteOptions built_site_options()
{
    SiteOptions options;
    options.keys_dir = QUILLFROST_SITE_KEYS;
    options.content_dir = QUILLFROST_SITE_CONTENT;
    options.page_file = QUILLFROST_SITE_PAGE;
    options.page_port = QUILLFROST_SITE_PAGE_PORT;
    options.secure_port = QUILLFROST_SITE_SECURE_PORT;
    return options;
}

std::filesystem::path demo_dir()
{
    return QUILLFROST_DEMO_DIR;
}
std::filesystem::path demo_applications_dir()
{
    return demo_dir() / "Applications";
}

// Everything the handlers and both threads share. They hold pointers and references into it, so it
// must stay at one address until the threads are joined.
struct DemoSite::State {
    SiteOptions options;
    std::string token { random_credential() };
    std::string access_cookie { random_credential() };
    std::map<std::string, Download> downloads; // by slug
    std::string package;
    std::string package_signature;
    httplib::Server page_server;
    std::unique_ptr<httplib::SSLServer> secure_server;
    std::thread page_thread;
    std::thread secure_thread;
    // Guards stopped and makes a second caller of stop wait for the first to finish.
    std::mutex stop_mutex;
    bool stopped { false };
    // Atomic because downloads read it on server threads while stop sets it, without taking the
    // mutex.
    std::atomic<bool> stopping { false };
    // How many times the hub page was served: the page that a walk runs in is the last one.
    std::atomic<int> page_loads { 0 };

    // Used for the file to load, the address in the update answer and the check in the package
    // route, so the three cannot drift apart.
    std::string package_name() const { return "quillfrost-hub-" + options.offered_hub_version + ".app.tar.gz"; }

    // Reads all content into memory before the servers start, so a missing file stops the start
    // with a message instead of failing a later request. The "-qa" slugs offer the same files
    // under a second name, each with its own copy in the map.
    Result<void> load_content()
    {
        const std::pair<const char*, const char*> slugs[] = {
            { "corvane", "corvane.dmg" },
            { "lumiel", "lumiel.dmg" },
            { "corvane-qa", "corvane.dmg" },
            { "lumiel-qa", "lumiel.dmg" },
        };
        for (auto const& [slug, file] : slugs) {
            auto image = read_whole_file(options.content_dir / file);
            auto signature = read_whole_file(options.content_dir / (std::string(file) + ".minisig"));
            if (!image || !signature)
                return make_error("the site content is missing " + (options.content_dir / file).string()
                    + ": build the demo-site-content target");
            downloads[slug] = { std::move(*image), std::move(*signature) };
        }
        auto package_file = options.content_dir / package_name();
        auto package_bytes = read_whole_file(package_file);
        // The suffix is added to the full file name, giving "….app.tar.gz.minisig".
        auto signature = read_whole_file(package_file.string() + ".minisig");
        if (!package_bytes || !signature)
            return make_error("the site content is missing " + package_file.string() + ": build the demo-site-content target");
        package = std::move(*package_bytes);
        package_signature = std::move(*signature);
        return {};
    }

    // The page's script reads this object; "<" is escaped so that no text in it ends the script.
    std::string page_settings(int load) const
    {
        Json settings = Json::object();
        settings["load"] = load;
        settings["token"] = token;
        settings["cfAccessToken"] = access_cookie;
        settings["walk"] = walk_name(options.walk);
        settings["reporting"] = options.reporting;
        auto text = to_compact_json(settings);
        std::string escaped;
        for (char c : text)
            escaped += c == '<' ? std::string("\\u003c") : std::string(1, c);
        return escaped;
    }

    // A missing header reads as an empty string, which has a different size from the expected one
    // and is refused.
    bool has_bearer(const httplib::Request& request) const
    {
        return same_secret(request.get_header_value("Authorization"), "Bearer " + token);
    }

    bool has_access_cookie(const httplib::Request& request) const
    {
        auto value = cookie_value(request.get_header_value("Cookie"), "CF_Authorization");
        return value && same_secret(*value, access_cookie);
    }

    // The answer is the same whichever credential is missing or wrong.
    static void refuse(httplib::Response& response)
    {
        response.status = 401;
        response.set_header("WWW-Authenticate", "Bearer");
        response.set_content("Sign in to Quillfrost to download this app.", "text/plain");
    }

    // The provider runs after the handler has returned and keeps only a reference to the bytes.
    // Callers must therefore pass text that lives in the State, never a local string.
    void send_bytes(httplib::Response& response, const std::string& bytes, const char* content_type) const
    {
        auto throttle = options.throttle_bytes_per_second;
        response.set_content_provider(bytes.size(), content_type,
            [&bytes, throttle, &stopping = stopping](size_t offset, size_t length, httplib::DataSink& sink) {
                // A site going down breaks off its downloads, as a real one does.
                if (stopping)
                    return false;
                // length is what remains of the body. cpp-httplib calls again with a higher offset
                // until everything is sent, so sending less than length is fine.
                auto count = std::min(length, chunk_size);
                // Sleeps for as long as the chunk should take: 65536 bytes at 1048576 bytes per
                // second make 62500 microseconds. A throttle of 0 means full speed, and the test
                // also keeps it out of the division.
                if (throttle > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(count * 1000000 / throttle));
                // A failed write returns false, which ends the transfer when the client has gone.
                return sink.write(bytes.data() + offset, count);
            });
    }

    void add_page_routes()
    {
        page_server.Get("/", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/hub"); });
        page_server.Get("/hub", [this](const httplib::Request&, httplib::Response& response) {
            // Read afresh for each request, so an edited page shows on the next load without a
            // restart.
            auto page = read_whole_file(options.page_file);
            if (!page) {
                response.status = 500;
                response.set_content("The hub page is missing: " + options.page_file.string(), "text/plain");
                return;
            }
            // The marker is 8 characters long, the count that replace is given. Only its first
            // occurrence is filled in, and a page without it does not raise the load number. The
            // first load gets number 1.
            auto at = page->find("{{SITE}}");
            if (at != std::string::npos)
                page->replace(at, 8, page_settings(++page_loads));
            // A cached copy would repeat an old load number, and credentials that a later run no
            // longer accepts.
            response.set_header("Cache-Control", "no-store");
            response.set_content(*page, "text/html; charset=utf-8");
        });
        // Gives the number of the newest load, or 0 before the first. A page can compare it with
        // the number in its own settings to learn whether it has been replaced.
        page_server.Get("/walk/latest", [this](const httplib::Request&, httplib::Response& response) {
            response.set_header("Cache-Control", "no-store");
            response.set_content(std::to_string(page_loads.load()), "text/plain");
        });
        page_server.Get("/hub/ping", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Cache-Control", "no-store");
            response.status = 204;
        });
        page_server.Post("/walk/report", [this](const httplib::Request& request, httplib::Response& response) {
            // With exceptions turned off, a malformed body gives a discarded value. That is not an
            // object, so it ends in the same 400 as a report without a text step.
            auto report = Json::parse(request.body, nullptr, false);
            if (!report.is_object() || !report.contains("step") || !report["step"].is_string()) {
                response.status = 400;
                return;
            }
            // A report without a detail reaches the callback as "null", just like one whose detail
            // is null.
            auto detail = report.contains("detail") ? to_compact_json(report["detail"]) : std::string("null");
            // Called on a server thread, possibly for several reports at once, so the callback
            // must do its own locking.
            if (options.on_report)
                options.on_report(report["step"].get<std::string>(), detail);
            response.status = 204;
        });
    }

    // Needs secure_server to exist already, since it dereferences the pointer at once.
    void add_secure_routes()
    {
        auto& server = *secure_server;
        server.Get(R"(/download/([^/]+)/mac)", [this](const httplib::Request& request, httplib::Response& response) {
            // Credentials come before the lookup, so a caller who is not signed in gets 401 for
            // unknown slugs too.
            if (!has_bearer(request) || !has_access_cookie(request))
                return refuse(response);
            auto found = downloads.find(request.matches[1]);
            if (found == downloads.end()) {
                response.status = 404;
                response.set_content("No such app.", "text/plain");
                return;
            }
            // One address serves both parts of a download: the image by default, its signature
            // with "format=signature".
            if (request.get_param_value("format") == "signature")
                return response.set_content(found->second.signature, "text/plain");
            send_bytes(response, found->second.image, "application/x-apple-diskimage");
        });
        // The first part of the path is the platform, the second the version the hub reports for
        // itself. Unlike a download, this asks for the bearer token only.
        server.Get(R"(/api/hub/update/([^/]+)/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
            if (!has_bearer(request))
                return refuse(response);
            // The maker publishes a package for each slice of the universal hub.
            if (request.matches[1] != "darwin-x86_64" && request.matches[1] != "darwin-aarch64") {
                response.status = 404;
                return;
            }
            // Versions are compared as text and only for equality: the offered one gets 204 with
            // no body, and every other one gets the release. The path must carry the number
            // without the "v" that the answer puts in front.
            if (request.matches[2] == options.offered_hub_version) {
                response.status = 204;
                return;
            }
            Json release = Json::object();
            release["version"] = "v" + options.offered_hub_version;
            release["notes"] = "Faster start-up, and the offline launcher remembers where you were.";
            release["pub_date"] = "2026-06-20T09:00:00Z";
            Json platform = Json::object();
            platform["url"] = "https://localhost:" + std::to_string(options.secure_port) + "/api/hub/packages/" + package_name();
            // The whole text of the signature file is encoded, not just the signature inside it.
            platform["signature"] = base64(package_signature);
            // Both platforms point to the same package, with the same signature.
            release["platforms"] = Json::object({ { "darwin-x86_64-app", platform }, { "darwin-aarch64-app", platform } });
            response.set_content(to_compact_json(release), "application/json");
        });
        server.Get(R"(/api/hub/packages/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
            if (!has_bearer(request))
                return refuse(response);
            if (request.matches[1] != package_name()) {
                response.status = 404;
                return;
            }
            send_bytes(response, package, "application/gzip");
        });
    }
};

Result<std::unique_ptr<DemoSite>> DemoSite::start(SiteOptions options)
{
    // Must come before the State is made, because its members draw their random credentials as
    // they are constructed. A library that is already initialised returns 1, which passes.
    if (sodium_init() < 0)
        return make_error("libsodium could not start");
    auto state = std::make_unique<State>();
    state->options = std::move(options);
    auto loaded = state->load_content();
    if (!loaded)
        return loaded.error();
    auto certificate = state->options.keys_dir / "server.pem";
    auto key = state->options.keys_dir / "server.key";
    state->secure_server = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
    // A certificate or key that cannot be loaded does not throw; the server only reports itself
    // invalid.
    if (!state->secure_server->is_valid())
        return make_error("the site's certificate could not be read from " + state->options.keys_dir.string());
    state->add_page_routes();
    state->add_secure_routes();
    // cpp-httplib also sets SO_REUSEPORT, with which a second server on the same port would
    // share the connections with this one instead of failing to bind.
    auto exclusive_port = [](socket_t socket) {
        // SO_REUSEADDR stays on so that a restarted site can bind while connections of the
        // previous run are still in TIME_WAIT.
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    };
    // Has to be set before binding, because bind_to_port creates the socket and applies the
    // options to it.
    state->page_server.set_socket_options(exclusive_port);
    state->secure_server->set_socket_options(exclusive_port);
    // Binding here, not on the threads, lets a taken port come back as an error. No thread runs
    // yet, so returning early can simply destroy the State.
    if (!state->page_server.bind_to_port("127.0.0.1", state->options.page_port))
        return make_error("port " + std::to_string(state->options.page_port) + " is taken");
    if (!state->secure_server->bind_to_port("127.0.0.1", state->options.secure_port))
        return make_error("port " + std::to_string(state->options.secure_port) + " is taken");
    // Moving the unique_ptr into the DemoSite below does not move the State itself, so this
    // pointer stays valid for the threads.
    auto* raw = state.get();
    state->page_thread = std::thread([raw] { raw->page_server.listen_after_bind(); });
    state->secure_thread = std::thread([raw] { raw->secure_server->listen_after_bind(); });
    // A stop before the servers run would leave their threads listening forever.
    while (!raw->page_server.is_running() || !raw->secure_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::unique_ptr<DemoSite>(new DemoSite(std::move(state)));
}

DemoSite::DemoSite(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

// The threads must be joined before the State goes: destroying a std::thread that is still
// joinable terminates the program.
DemoSite::~DemoSite()
{
    stop();
}

// May be called repeatedly; later calls do nothing, and one made at the same time returns only
// once the site is down. It must not be called from on_report: the join would wait for the very
// handler that is running the callback.
void DemoSite::stop()
{
    std::lock_guard lock(m_state->stop_mutex);
    if (m_state->stopped)
        return;
    m_state->stopped = true;
    // Set before the servers are stopped, so that a long throttled download ends at its next chunk
    // and does not hold up the joins.
    m_state->stopping = true;
    m_state->page_server.stop();
    m_state->secure_server->stop();
    if (m_state->page_thread.joinable())
        m_state->page_thread.join();
    if (m_state->secure_thread.joinable())
        m_state->secure_thread.join();
}

// The reference points into the State and is valid only as long as this DemoSite.
const std::string& DemoSite::token() const
{
    return m_state->token;
}
const std::string& DemoSite::access_cookie() const
{
    return m_state->access_cookie;
}
std::string DemoSite::page_url() const
{
    return "http://localhost:" + std::to_string(m_state->options.page_port) + "/hub";
}
// Has no trailing slash, so a path beginning with "/" can be appended directly.
std::string DemoSite::secure_origin() const
{
    return "https://localhost:" + std::to_string(m_state->options.secure_port);
}

}
