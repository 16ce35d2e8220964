/*
 * Exercises the answers to loader page requests: the start page, the app icons and the opening of
 * installed apps. The fixture puts one installed app on disk and calls loader::respond directly
 * with a path and a requester, then the tests compare status, headers and body. Opens are also
 * followed to their effect, through a log file named by an environment variable. The last two
 * tests leave the hub out and check the page template and the way it is filled.
 */
#include "commands/apps_fixture.hpp"
#include "loader/icons.hpp"
#include "loader/loader_handler.hpp"
#include "loader/start_page.hpp"

#include <chrono>
#include <thread>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

class LoaderScheme : public ::testing::Test {
protected:
    LoaderScheme()
        : m_home((m_root / "home").string())
        , m_hub(m_root / "Applications", production_remote)
    {
        // The hub member already exists when the bundle is written, so the tests rely on the
        // folder being read when a request comes in, not when the hub is built.
        std::filesystem::create_directories(m_root / "Applications");
        make_bundle(m_root / "Applications", "Corvane", "2.3.1");
        // The variable belongs to the whole process, which is why the destructor removes it again.
        // setenv copies the text, so the temporary path may end with this statement.
        setenv("QUILLFROST_OPEN_LOG", (m_root / "open.log").c_str(), 1);
    }
    ~LoaderScheme() override { unsetenv("QUILLFROST_OPEN_LOG"); }

    // The default requester is the one that may open apps, so a test has to pass another one
    // explicitly to see a refusal.
    shell::SchemeResponse get(
        const std::string& path, shell::SchemeRequester requester = shell::SchemeRequester::SchemePageOfMainWindow)
    {
        return loader::respond(m_hub.handle(), { path, requester });
    }

    // Declared first because the home folder and the hub are built from its path. Members are
    // destroyed in reverse order, so the folder outlives both.
    TemporaryFolder m_root;
    ScopedHome m_home;
    HeadlessHub m_hub;
};

}

TEST_F(LoaderScheme, RoutesTheRawPathAfterItsLeadingSlashes)
{
    auto const page = std::string("page");
    auto const corvane = std::string(*loader::app_icon("corvane"));
    auto const lumiel = std::string(*loader::app_icon("lumiel"));
    // Routing needs the full prefix with its closing slash: "/iconcorvane" and "/icon" fall
    // through to the start page, while "/icon/" is an icon request with an empty id and gets 404.
    // Ids are compared as raw text, so "corva%6Ee" is not decoded to "corvane", and neither case
    // nor a trailing slash is forgiven. In the last row the byte FF is not valid UTF-8 and comes
    // back as the replacement character, EF BF BD.
    struct Case {
        const char* path;
        int status;
        const char* type;
        std::string body; // "page" stands for the start page
    } const cases[] = {
        { "/", 200, "text/html; charset=utf-8", page },
        { "", 200, "text/html; charset=utf-8", page },
        { "/index", 200, "text/html; charset=utf-8", page },
        { "/index/", 200, "text/html; charset=utf-8", page },
        { "/index.html", 200, "text/html; charset=utf-8", page },
        { "/anything/else", 200, "text/html; charset=utf-8", page },
        { "/icon", 200, "text/html; charset=utf-8", page },
        { "/open", 200, "text/html; charset=utf-8", page },
        { "/iconcorvane", 200, "text/html; charset=utf-8", page },
        { "/icon/corvane", 200, "image/svg+xml", corvane },
        { "///icon/corvane", 200, "image/svg+xml", corvane },
        { "/icon/lumiel", 200, "image/svg+xml", lumiel },
        { "/icon/Corvane", 404, "text/plain", "No such icon" },
        { "/icon/corvane.svg", 404, "text/plain", "No such icon" },
        { "/icon/corvane/", 404, "text/plain", "No such icon" },
        { "/icon/corva%6Ee", 404, "text/plain", "No such icon" },
        { "/icon/", 404, "text/plain", "No such icon" },
        { "/icon/../icon/corvane", 404, "text/plain", "No such icon" },
        { "/open/corvane", 200, "application/json", R"({"ok":true})" },
        { "//open/corvane", 200, "application/json", R"({"ok":true})" },
        { "/open/lumiel", 409, "application/json", R"({"message":"Lumiel is not installed","ok":false})" },
        { "/open/Corvane", 409, "application/json", R"({"message":"Unknown app: Corvane","ok":false})" },
        { "/open/corva%6Ee", 409, "application/json", R"({"message":"Unknown app: corva%6Ee","ok":false})" },
        { "/open/corvane%20", 409, "application/json", R"({"message":"Unknown app: corvane%20","ok":false})" },
        { "/open/ corvane", 409, "application/json", R"({"message":"Unknown app:  corvane","ok":false})" },
        { "/open/", 409, "application/json", R"({"message":"Unknown app: ","ok":false})" },
        { "/open/../x", 409, "application/json", R"({"message":"Unknown app: ../x","ok":false})" },
        { "/open/../../Applications/Corvane.app", 409, "application/json",
            R"({"message":"Unknown app: ../../Applications/Corvane.app","ok":false})" },
        { "/open/corvane-qa", 409, "application/json", R"({"message":"Unknown app: corvane-qa","ok":false})" },
        { "/open/\"<x>\xff", 409, "application/json", "{\"message\":\"Unknown app: \\\"<x>\xEF\xBF\xBD\",\"ok\":false}" },
    };
    for (auto const& c : cases) {
        auto response = get(c.path);
        EXPECT_EQ(response.status, c.status) << c.path;
        EXPECT_EQ(response.content_type, c.type) << c.path;
        EXPECT_EQ(response.headers, (Headers { { "content-type", c.type }, { "cache-control", "no-store" } })) << c.path;
        // Page rows check just the start of the document, since its filled-in content has a test
        // of its own. Icons and JSON answers have to match byte for byte.
        if (c.body == page)
            EXPECT_TRUE(response.body.starts_with("<!doctype html>")) << c.path;
        else
            EXPECT_EQ(response.body, c.body) << c.path;
    }
    // Only the two opens that succeeded reached the tool, each with the bundle path.
    auto expected_line = (m_root / "Applications/Corvane.app").string() + "\n";
    // The log may be written after the response has been returned, so it is polled for up to 500
    // times 10 ms, about 5 seconds. The two equal lines come from "/open/corvane" and
    // "//open/corvane". On a timeout the comparison below fails and shows what was logged.
    for (int attempt = 0; attempt < 500 && read_file(m_root / "open.log") != expected_line + expected_line; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file(m_root / "open.log"), expected_line + expected_line);
}

TEST_F(LoaderScheme, OnlyALoaderPageOfTheMainWindowOpensApps)
{
    auto const other = shell::SchemeRequester::Other;
    // Asked by the main window's own page, these paths would give 200, 200, 409 and 409. Here they
    // all give 403, so the requester is judged before the app is looked up and the answer does not
    // reveal what is installed.
    for (auto const* path : { "/open/corvane", "//open/corvane", "/open/lumiel", "/open/" }) {
        auto response = get(path, other);
        EXPECT_EQ(response.status, 403) << path;
        EXPECT_EQ(response.content_type, "application/json") << path;
        EXPECT_EQ(response.body, R"({"message":"Only the hub's own page can open apps","ok":false})") << path;
        EXPECT_EQ(response.headers, (Headers { { "content-type", "application/json" }, { "cache-control", "no-store" } }))
            << path;
    }
    // Routes without a side effect answer anyone.
    EXPECT_EQ(get("/icon/corvane", other).status, 200);
    EXPECT_TRUE(get("/index", other).body.starts_with("<!doctype html>"));

    // The one open of the hub's own page is the only call the tool ever gets.
    EXPECT_EQ(get("/open/corvane").status, 200);
    auto expected_line = (m_root / "Applications/Corvane.app").string() + "\n";
    for (int attempt = 0; attempt < 500 && read_file(m_root / "open.log").empty(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file(m_root / "open.log"), expected_line);
}

TEST_F(LoaderScheme, StartPageEmbedsTheRemoteUrlAndTheListFromDisk)
{
    auto body = get("/index").body;
    EXPECT_NE(body.find("const REMOTE = 'https://quillfrost.pro/hub';"), std::string::npos);
    // The comparison covers the order of the fields as well as their values. Lumiel is known to
    // the icon and open routes but is not in this list, as it is not installed.
    EXPECT_NE(
        body.find(R"(const APPS = [{"id":"corvane","name":"Corvane","installed":true,"version":"2.3.1"}];)"), std::string::npos);
    // A leftover "{{" would mean that a placeholder was not filled.
    EXPECT_EQ(body.find("{{"), std::string::npos);

    // Nothing is cached: the next request sees the disk as it is now.
    std::filesystem::remove_all(m_root / "Applications/Corvane.app");
    // A removed Corvane keeps its entry, with installed false and version null instead of an empty
    // string.
    EXPECT_NE(get("/").body.find(R"(const APPS = [{"id":"corvane","name":"Corvane","installed":false,"version":null}];)"),
        std::string::npos);
}

TEST(StartPage, TemplateHasEachPlaceholderOnce)
{
    auto page = std::string(loader::start_page_template());
    auto count = [&](const std::string& needle) {
        size_t n = 0;
        // The search resumes one character after the last hit, so overlapping matches would count
        // too.
        for (auto at = page.find(needle); at != std::string::npos; at = page.find(needle, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("{{REMOTE_URL}}"), 1u);
    EXPECT_EQ(count("{{APPS}}"), 1u);
    // The timings are matched together with their declarations, so changing either number in the
    // page makes this test fail.
    EXPECT_EQ(count("const TIMEOUT_MS = 10000;"), 1u);
    EXPECT_EQ(count("const RETRY_MS = 30000;"), 1u);
}

TEST(StartPage, FillsTheUrlFirstAndWritesNoLessThanSignInTheList)
{
    // The name tries to close the script element and also contains a placeholder, and the version
    // starts an HTML comment.
    Json hostile = Json::array();
    hostile.push_back({ { "id", "corvane" }, { "name", "</script><script>alert(1)</script> {{REMOTE_URL}}" },
        { "installed", true }, { "version", "<!--" } });
    auto page = loader::fill_start_page(
        "<script>const REMOTE = '{{REMOTE_URL}}'; const APPS = {{APPS}};</script>", "https://quillfrost.pro/hub", hostile);
    EXPECT_EQ(page,
        "<script>const REMOTE = 'https://quillfrost.pro/hub'; const APPS = "
        R"([{"id":"corvane","name":"\u003c/script>\u003cscript>alert(1)\u003c/script> {{REMOTE_URL}}","installed":true,"version":"\u003c!--"}])"
        ";</script>");
}
