// A long run of commands leaves nothing behind: no thread, child process, open descriptor,
// temporary entry or memory that grows with the number of commands.

#include "loader/loader_handler.hpp"
#include "support/child_processes.hpp"
#include "support/headless_dispatch.hpp"
#include "support/stand_in_tools.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool memory_is_measurable = false; // the sanitizer holds freed memory back on purpose
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature and GCC through the macro above. The nested
// #if is needed because a compiler without __has_feature could not parse the call on the #elif
// line.
constexpr bool memory_is_measurable = false;
#else
constexpr bool memory_is_measurable = true;
#endif
#else
constexpr bool memory_is_measurable = true;
#endif

// Gives 0 for a folder that cannot be opened as well as for an empty one. On /proc/self/fd the
// walk counts its own descriptor too, equally in each snapshot, so comparisons are not affected.
size_t count_entries(const std::filesystem::path& folder)
{
    std::error_code error;
    auto iterator = std::filesystem::directory_iterator(folder, error);
    if (error)
        return 0;
    return static_cast<size_t>(std::distance(iterator, std::filesystem::directory_iterator()));
}

long resident_kib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // For a line such as "VmRSS:   20480 kB", substr(6) drops the label, and stol skips the
        // blanks and stops at the unit, giving 20480.
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return -1;
}

struct Resources {
    size_t threads, descriptors, children, temporary_entries;
    long resident_kib;

    // Leaves memory out on purpose: resident size can shift without any leak, and settle might
    // then never see two equal snapshots.
    bool same_counts(const Resources& other) const
    {
        return threads == other.threads && descriptors == other.descriptors && children == other.children
            && temporary_entries == other.temporary_entries;
    }
};

std::ostream& operator<<(std::ostream& stream, const Resources& r)
{
    return stream << "threads " << r.threads << ", descriptors " << r.descriptors << ", children " << r.children
                  << ", temporary entries " << r.temporary_entries << ", resident " << r.resident_kib << " KiB";
}

Resources measure(const std::filesystem::path& temporary)
{
    // The values fill the struct by position, so their order must follow the order of its fields.
    return { count_entries("/proc/self/task"), count_entries("/proc/self/fd"), own_child_processes(), count_entries(temporary),
        resident_kib() };
}

// Detached launches end on their own a moment later; wait for them (and for the counts to come
// back to the baseline, when one is given) rather than judging while a stand-in still runs.
Resources settle(const std::filesystem::path& temporary, const std::optional<Resources>& baseline = std::nullopt)
{
    auto previous = measure(temporary);
    // At most 300 rounds of 100 ms, about 30 seconds.
    for (int i = 0; i < 300; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto now = measure(temporary);
        // Needs no children, the same counts in two snapshots 100 ms apart and, when a baseline is
        // given, the same counts as that.
        if (now.children == 0 && now.same_counts(previous) && (!baseline || now.same_counts(*baseline)))
            return now;
        previous = now;
    }
    // Running out of time is not an error here: the last snapshot goes back, and the caller's
    // expectations show which count is off.
    return previous;
}

size_t count_lines(const std::filesystem::path& file)
{
    std::ifstream stream(file);
    size_t lines = 0;
    for (std::string line; std::getline(stream, line);)
        ++lines;
    return lines;
}

class Resource : public ::testing::Test {
protected:
    // Comes first because the paths below are built from it. The hub is declared after the
    // variables and created in SetUp, so it starts with them set and is destroyed before them.
    TemporaryFolder folder;
    std::filesystem::path const applications = folder / "Applications";
    std::filesystem::path const home = folder / "home";
    std::filesystem::path const temporary = folder / "tmp";
    std::filesystem::path const open_log = folder / "open.log";
    ScopedVariable home_variable { "HOME", home.string() };
    ScopedVariable temporary_variable { "TMPDIR", temporary.string() };
    ScopedVariable open_log_variable { "QUILLFROST_OPEN_LOG", open_log.string() };
    std::unique_ptr<HeadlessDispatch> hub;
    size_t launches { 0 };

    void SetUp() override
    {
        for (auto const& path : { applications, home, temporary })
            std::filesystem::create_directories(path);
        make_stand_in_bundle({ .version = "1.0.0" }, applications);
        auto settings = shipped_build_settings();
        settings.applications_dir = applications;
        settings.system_root = source_dir() / "testbed" / "macos-tools" / "root";
        settings.tools_path = stand_in_tools_dir();
        settings.data_dir = folder / "data";
        hub = std::make_unique<HeadlessDispatch>(settings);
    }

    // One command of the cheap mix, chosen by its number; fails the test on an unexpected answer.
    void run_one(int number)
    {
        // The expectations do not stop the test by themselves; the long loops look at HasFailure()
        // to end early. The number in the message tells which step of the mix failed.
        auto expect_resolved = [&](const std::string& command, const Json& arguments = Json::object()) {
            auto answer = hub->call(command, arguments);
            EXPECT_TRUE(answer.starts_with("resolve ")) << command << " #" << number << ": " << answer;
        };
        auto expect_served = [&](const char* path) {
            EXPECT_EQ(loader::respond(hub->handle(), { path, shell::SchemeRequester::SchemePageOfMainWindow }).status, 200)
                << path << " #" << number;
        };
        // The remainder picks the command, so any seven numbers in a row cover the whole mix.
        // Remainders 2 and 6 launch the app: 28 times in numbers 0 to 99 and 285 times in 0 to
        // 999.
        switch (number % 7) {
        case 0:
            expect_resolved("get_build_id");
            break;
        case 1:
            expect_resolved("get_installed_apps");
            break;
        case 2:
            expect_resolved("launch_app", { { "appId", "corvane" } });
            ++launches;
            break;
        case 3:
            expect_resolved("show_offline", { { "returnTo", "https://quillfrost.pro/hub" } });
            break;
        case 4:
            expect_served("/");
            break;
        case 5:
            expect_served("/icon/corvane");
            break;
        case 6:
            expect_served("/open/corvane");
            // Serving this path launches the app just as launch_app does, so it has to be counted
            // as well.
            ++launches;
            break;
        }
    }
};

}

TEST_F(Resource, AThousandCommandsInARowLeaveNothingBehind)
{
    // A first round brings every lazily made thing into being (caches, the allocator's arenas).
    for (int i = 0; i < 100; ++i)
        run_one(i);
    auto const baseline = settle(temporary);
    for (int i = 0; i < 1000 && !HasFailure(); ++i)
        run_one(i);
    auto const after = settle(temporary, baseline);

    // The warm-up's launches are included, since neither the counter nor the log is reset: 28 +
    // 285 = 313 lines for a full run.
    EXPECT_EQ(count_lines(open_log), launches) << "every launched stand-in ran to its end";
    EXPECT_EQ(after.threads, baseline.threads) << after;
    EXPECT_EQ(after.descriptors, baseline.descriptors) << after;
    // Compared with zero and not with the baseline, so a child already left over from the warm-up
    // would fail too.
    EXPECT_EQ(after.children, 0u) << after;
    EXPECT_EQ(after.temporary_entries, 0u) << after;
    if (memory_is_measurable) {
        // 8192 KiB over 1000 commands allows about 8 KiB each, so a steady loss of 9 KiB a command
        // would show.
        EXPECT_LT(after.resident_kib - baseline.resident_kib, 8 * 1024) << "baseline: " << baseline << "; after: " << after;
    }
}

TEST_F(Resource, RepeatedWorkstationChecksLeaveNothingBehind)
{
    // This first check is the warm-up: whatever it creates once is already in the baseline.
    EXPECT_TRUE(hub->call("workstation_check").starts_with("resolve {"));
    auto const baseline = settle(temporary);
    for (int i = 0; i < 10 && !HasFailure(); ++i)
        EXPECT_TRUE(hub->call("workstation_check").starts_with("resolve {")) << i;
    auto const after = settle(temporary, baseline);

    EXPECT_EQ(after.threads, baseline.threads) << after;
    EXPECT_EQ(after.descriptors, baseline.descriptors) << after;
    EXPECT_EQ(after.children, 0u) << after;
    EXPECT_EQ(after.temporary_entries, 0u) << after;
    if (memory_is_measurable) {
        // 4096 KiB over ten checks leaves room for about 410 KiB each.
        EXPECT_LT(after.resident_kib - baseline.resident_kib, 4 * 1024) << "baseline: " << baseline << "; after: " << after;
    }
}
