#include "app/configuration.hpp"
#include "shell/headless/headless_shell.hpp"
#include "support/child_processes.hpp"
#include "support/files.hpp"
#include "support/headless_dispatch.hpp"
#include "support/hub_runner.hpp"
#include "support/probe_environment_at.hpp"
#include "support/reused_id.hpp"
#include "sys/process/process.hpp"
#include "workstation/device_id.hpp"
#include "workstation/stand_in_root.hpp"
#include "workstation/workstation_report.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <sstream>
#include <system_error>

using namespace quillfrost_hub;
using namespace quillfrost_hub::workstation;
using namespace std::chrono_literals;
using quillfrost_hub::testing::Bystander;
using quillfrost_hub::testing::bystander_outcome;
using quillfrost_hub::testing::environment_at;
using quillfrost_hub::testing::HeadlessDispatch;
using quillfrost_hub::testing::own_child_processes;
using quillfrost_hub::testing::read_file;
using quillfrost_hub::testing::reused_id_unavailable;
using quillfrost_hub::testing::run_runner;
using quillfrost_hub::testing::StandInRoot;
using quillfrost_hub::testing::TemporaryFolder;
using quillfrost_hub::testing::with_bystander_at_reused_id;

// Compares the compact text, so the order of the keys counts as well as their values. The posture
// is filled by position: its booleans alternate true, false, true, false, true, so two neighbours
// swapped in the struct or in the writer show up. The settings cover each form: On gives "on", Off
// "off", Unset "unset", and nullopt null.
TEST(WorkstationCheckJson, FullReportInOrder)
{
    WorkstationCheck check;
    check.device_id = "00112233-4455-4677-8899-aabbccddeeff";
    check.app_version = "0.1.4-beta.1+7";
    check.facts.posture = { "14.6.1", "23G93", true, false, true, false, true, "5272" };
    check.facts.automatic_updates = { Setting::On, Setting::Off, Setting::Unset, std::nullopt, Setting::On };
    check.facts.pending_updates = std::vector<PendingUpdate> { { "Safari 18.0", "Safari", "18.0" } };
    EXPECT_EQ(to_compact_json(workstation_check_json(check)),
        R"({"deviceId":"00112233-4455-4677-8899-aabbccddeeff","platform":"macos","supported":true,"appVersion":"0.1.4-beta.1+7",)"
        R"("facts":{"osVersion":"14.6.1","osBuild":"23G93","fileVault":true,"gatekeeper":false,"systemIntegrityProtection":true,)"
        R"("firewall":false,"xprotectPresent":true,"xprotectVersion":"5272","automaticUpdates":{"automaticCheckEnabled":"on",)"
        R"("automaticDownload":"off","criticalUpdateInstall":"unset","configDataInstall":null,"automaticallyInstallMacOsUpdates":"on"},)"
        R"("pendingUpdates":[{"label":"Safari 18.0","title":"Safari","version":"18.0"}]}})");
}

// Leaves all but the version at its defaults. xprotectPresent is the one fact that then reads
// false instead of null, and pendingUpdates must be null, since an empty list would say that
// nothing is pending.
TEST(WorkstationCheckJson, NullsAreWrittenNeverLeftOut)
{
    WorkstationCheck check;
    check.app_version = "0.1.4";
    EXPECT_EQ(to_compact_json(workstation_check_json(check)),
        R"({"deviceId":null,"platform":"macos","supported":true,"appVersion":"0.1.4","facts":{"osVersion":null,"osBuild":null,)"
        R"("fileVault":null,"gatekeeper":null,"systemIntegrityProtection":null,"firewall":null,"xprotectPresent":false,)"
        R"("xprotectVersion":null,"automaticUpdates":{"automaticCheckEnabled":null,"automaticDownload":null,)"
        R"("criticalUpdateInstall":null,"configDataInstall":null,"automaticallyInstallMacOsUpdates":null},"pendingUpdates":null}})");
}

namespace {

// Names the thread to refuse by its role. The first two are asked for by the collecting thread and
// fail the whole check; the third is asked for by the listing thread and costs only
// pendingUpdates.
enum class FailingThread { Listing, ProbeReader, ListingReader };

// Refuses one kind of thread, told apart by who asks: collect's own thread starts the listing
// first and then the readers of its probes; the listing thread starts the listing's readers.
ThreadStarter refusing(FailingThread which)
{
    // Held through a shared pointer because a mutex cannot be copied while the starter may be:
    // each copy then sees the same collecting_thread.
    struct State {
        std::mutex mutex;
        std::optional<std::thread::id> collecting_thread;
    };
    auto state = std::make_shared<State>();
    return [state, which](std::function<void()> work) {
        bool refuse = false;
        {
            std::lock_guard lock(state->mutex);
            auto self = std::this_thread::get_id();
            // The first caller is taken for the collecting thread, and its request for the
            // listing's. This holds only while collect starts the listing before any probe; with
            // another order, Listing would refuse a probe's reader instead.
            if (!state->collecting_thread) {
                state->collecting_thread = self;
                refuse = which == FailingThread::Listing;
            } else if (self == *state->collecting_thread) {
                // Refuses each later request of the collecting thread, not just one, so the first
                // probe already meets the failure.
                refuse = which == FailingThread::ProbeReader;
            } else {
                refuse = which == FailingThread::ListingReader;
            }
        }
        // The mutex is free again by now, so it guards only the choice and not the start of a
        // thread. The error is the one std::thread itself throws when the system has no thread to
        // give; its text, "Resource temporarily unavailable", is what
        // ThreadThatCannotStartFailsTheCheck looks for.
        if (refuse)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(work));
    };
}

}

// Only softwareupdate hangs, so only pendingUpdates may be null. The facts checked beside it come
// from different sources, and the version and identifier show that the rest of the report is
// complete too.
TEST(WorkstationCheckCommand, HangingListingCostsOnlyItsOwnLimit)
{
    HeadlessDispatch hub(shipped_build_settings());
    StandInRoot root;
    root.set_state("softwareupdate", "hang");
    auto report = check_workstation(hub.handle(), environment_at(root.path(), 20s, 2s));
    ASSERT_TRUE(report) << report.message();
    auto const& facts = (*report)["facts"];
    EXPECT_TRUE(facts["pendingUpdates"].is_null());
    EXPECT_EQ(facts["osVersion"], "14.6.1");
    EXPECT_EQ(facts["xprotectVersion"], "5272");
    EXPECT_EQ(facts["automaticUpdates"]["automaticallyInstallMacOsUpdates"], "unset");
    EXPECT_EQ((*report)["appVersion"], "0.1.4");
    EXPECT_TRUE((*report)["deviceId"].is_string());
}

TEST(WorkstationCheckCommand, SameDeviceIdOnEveryReport)
{
    HeadlessDispatch hub(shipped_build_settings());
    TemporaryFolder empty_root;
    auto first = check_workstation(hub.handle(), environment_at(empty_root.path()));
    auto second = check_workstation(hub.handle(), environment_at(empty_root.path()));
    // Both reports must exist before they are dereferenced. The identifier is then required to be
    // a string, because two nulls would compare equal and pass.
    ASSERT_TRUE(first && second);
    ASSERT_TRUE((*first)["deviceId"].is_string());
    EXPECT_EQ((*first)["deviceId"], (*second)["deviceId"]);
}

// Runs the two refusals that hit the collecting thread. ListingReader is left out because the
// check survives it, as ListingThatEndsAbnormallyLeavesOnlyPendingUpdatesNull shows.
TEST(WorkstationCheckCommand, ThreadThatCannotStartFailsTheCheck)
{
    for (auto which : { FailingThread::Listing, FailingThread::ProbeReader }) {
        HeadlessDispatch hub(shipped_build_settings());
        StandInRoot root;
        auto environment = environment_at(root.path());
        environment.start_thread = refusing(which);
        auto report = check_workstation(hub.handle(), environment);
        ASSERT_FALSE(report);
        // regex_match must cover the whole message, so nothing may stand before or after it; only
        // the task's number is left open.
        EXPECT_TRUE(std::regex_match(report.message(),
            std::regex(
                R"(The check could not run: task \d+ panicked with message "failed to spawn thread: Resource temporarily unavailable")")))
            << report.message();
        EXPECT_TRUE(std::filesystem::exists(hub.data_dir() / "device-id")) << "the identifier stays stored";
    }
}

// The counterpart of ThreadThatCannotStartFailsTheCheck: a bad_alloc in the same place costs one
// fact, where a system_error ends the check. osBuild comes from the other sw_vers probe and shows
// that the probes after the failed one still run.
TEST(WorkstationCheckCommand, ProbeThatRunsOutOfMemoryHasNoAnswerAndTheReportGoesOn)
{
    HeadlessDispatch hub(shipped_build_settings());
    StandInRoot root;
    auto environment = environment_at(root.path());
    // The first thread that collect's own thread asks for is the listing's; the next is a
    // reader of the first probe, sw_vers -productVersion.
    struct State {
        std::mutex mutex;
        std::optional<std::thread::id> collecting_thread;
        int calls { 0 };
    };
    auto state = std::make_shared<State>();
    environment.start_thread = [state](std::function<void()> work) {
        {
            std::lock_guard lock(state->mutex);
            if (!state->collecting_thread)
                state->collecting_thread = std::this_thread::get_id();
            // The thread is compared first, so requests of the listing thread never raise the
            // count and the timing between the two threads cannot change which request fails. The
            // collecting thread's first request makes calls 1 and passes, its second makes it 2
            // and throws, and later ones pass again. The lock_guard frees the mutex as the
            // exception leaves.
            if (std::this_thread::get_id() == *state->collecting_thread && ++state->calls == 2)
                throw std::bad_alloc();
        }
        return std::thread(std::move(work));
    };
    auto report = check_workstation(hub.handle(), environment);
    ASSERT_TRUE(report) << report.message();
    auto const& facts = (*report)["facts"];
    EXPECT_TRUE(facts["osVersion"].is_null());
    EXPECT_EQ(facts["osBuild"], "23G93");
    EXPECT_EQ(facts["firewall"], true);
    EXPECT_EQ(facts["pendingUpdates"].size(), 2u);
}

// The refusal is thrown on the listing thread here, so it must be caught there or handed over as a
// missing answer: an exception that leaves a std::thread's function ends the program.
TEST(WorkstationCheckCommand, ListingThatEndsAbnormallyLeavesOnlyPendingUpdatesNull)
{
    HeadlessDispatch hub(shipped_build_settings());
    StandInRoot root;
    auto environment = environment_at(root.path());
    environment.start_thread = refusing(FailingThread::ListingReader);
    auto report = check_workstation(hub.handle(), environment);
    ASSERT_TRUE(report) << report.message();
    EXPECT_TRUE((*report)["facts"]["pendingUpdates"].is_null());
    EXPECT_EQ((*report)["facts"]["osBuild"], "23G93");
    EXPECT_EQ((*report)["facts"]["automaticUpdates"]["automaticCheckEnabled"], "on");
}

namespace {

// Linux lists each thread of the process as one entry of this folder, and the iterator skips "."
// and "..", so the distance to the end iterator is the number of threads. Without /proc the
// iterator's constructor throws.
size_t own_thread_count()
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

}

TEST(WorkstationCheckCommand, MisbehavingToolsStillGiveAReportAndLeaveNothingBehind)
{
    HeadlessDispatch hub(shipped_build_settings());
    StandInRoot root;
    root.set_state("sw_vers", "flood");
    root.set_state("fdesetup", "binary");
    root.set_state("spctl", "hang");
    root.set_state("csrutil", "linger");
    root.set_state("socketfilterfw", "signal");
    root.set_state("softwareupdate", "flood");
    // Taken after the hub is built, so threads the hub already runs count on both sides and only
    // those left by the check make a difference.
    auto threads_before = own_thread_count();
    auto report = check_workstation(hub.handle(), environment_at(root.path(), 3s, 20s));
    ASSERT_TRUE(report) << report.message();
    auto const& facts = (*report)["facts"];
    // The expected length is 8388608 bytes, so a tool that floods its output is cut off there and
    // what was read up to then is still used.
    EXPECT_EQ(facts["osVersion"].get<std::string>().size(), 8u * 1024 * 1024) << "the first line is the flood itself";
    EXPECT_TRUE(facts["fileVault"].is_null()) << "the answer was on standard error";
    EXPECT_TRUE(facts["gatekeeper"].is_null());
    EXPECT_EQ(facts["systemIntegrityProtection"], true) << "read once the helper holding the output was stopped";
    EXPECT_TRUE(facts["firewall"].is_null());
    EXPECT_EQ(facts["pendingUpdates"].size(), 2u);
    // Counted once check_workstation has returned, so the check has to end its readers and its
    // listing thread before it answers; one still running would be an extra entry.
    EXPECT_EQ(own_thread_count(), threads_before);
    EXPECT_EQ(own_child_processes(), 0u);
}

namespace {

// What a run of the runner left: exit_code is -1 when the run gave none, and result is a discarded
// value when the output was not JSON.
struct Invocation {
    int exit_code;
    Json result;
};

// The headless runner, as a black box driven through its config keys; under prlimit when
// given an address-space limit, as on a machine whose memory runs short.
Invocation invoke_runner(const Json& config, std::optional<size_t> address_space = std::nullopt)
{
    // Holds only the config file and goes when the call returns. The store lies in the caller's
    // dataDir, so it outlives the call and a second run can find it.
    TemporaryFolder folder;
    auto ran = run_runner(config, folder / "config.json", "workstation_check", "{}", { .address_space = address_space });
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, so
    // the caller's check of the exit code can still report what happened.
    return { ran.exit_code.value_or(-1), Json::parse(ran.result(), nullptr, false) };
}

}

TEST(WorkstationCheckRunner, MachineWithoutTheToolsStillReports)
{
    TemporaryFolder empty_root, data;
    auto answer = invoke_runner({ { "systemRoot", empty_root.path().string() }, { "dataDir", data.path().string() } });
    ASSERT_EQ(answer.exit_code, 0) << answer.result;
    // The identifier is new on each run, so the expected text is built around the one in the
    // store. That also shows that the identifier reported is the one stored.
    std::ifstream stored(data / "device-id");
    std::string device_id;
    std::getline(stored, device_id);
    ASSERT_TRUE(is_device_id(device_id));
    Json expected = Json::parse(R"({"deviceId":")" + device_id
        + R"(","platform":"macos","supported":true,"appVersion":"0.1.4",)"
          R"("facts":{"osVersion":null,"osBuild":null,"fileVault":null,"gatekeeper":null,"systemIntegrityProtection":null,)"
          R"("firewall":null,"xprotectPresent":false,"xprotectVersion":null,"automaticUpdates":{"automaticCheckEnabled":null,)"
          R"("automaticDownload":null,"criticalUpdateInstall":null,"configDataInstall":null,"automaticallyInstallMacOsUpdates":null},)"
          R"("pendingUpdates":null}})");
    EXPECT_EQ(to_compact_json(answer.result), to_compact_json(expected));
}

// Picks states other than the usual ones: "off" gives fileVault false, "block-all" still counts as
// firewall true, and "none" gives an empty list, which says that softwareupdate answered and
// nothing is pending, where null would mean no answer.
TEST(WorkstationCheckRunner, StandInsFillEveryFact)
{
    StandInRoot root;
    root.set_state("fdesetup", "off");
    root.set_state("socketfilterfw", "block-all");
    root.set_state("softwareupdate", "none");
    TemporaryFolder data;
    auto answer = invoke_runner(
        { { "systemRoot", root.path().string() }, { "dataDir", data.path().string() }, { "version", "0.2.0-rc.1" } });
    ASSERT_EQ(answer.exit_code, 0) << answer.result;
    auto facts = answer.result["facts"];
    EXPECT_EQ(to_compact_json(facts),
        R"({"osVersion":"14.6.1","osBuild":"23G93","fileVault":false,"gatekeeper":true,"systemIntegrityProtection":true,)"
        R"("firewall":true,"xprotectPresent":true,"xprotectVersion":"5272","automaticUpdates":{"automaticCheckEnabled":"on",)"
        R"("automaticDownload":"off","criticalUpdateInstall":"on","configDataInstall":"on","automaticallyInstallMacOsUpdates":"unset"},)"
        R"("pendingUpdates":[]})");
    EXPECT_EQ(answer.result["appVersion"], "0.2.0-rc.1");
    // A second process with the same dataDir, so equal identifiers can only come from the store.
    // The string check below keeps two nulls from passing as equal.
    auto again = invoke_runner({ { "systemRoot", root.path().string() }, { "dataDir", data.path().string() } });
    EXPECT_EQ(again.result["deviceId"], answer.result["deviceId"]);
    EXPECT_TRUE(answer.result["deviceId"].is_string());
}

// sw_vers leaves a helper in a session of its own holding its output, so the probe waits on the
// pipes after the tool has ended and then kills the tool's group; an unrelated program that
// leads a group of its own is started at the tool's id as soon as that id is free. The second
// sw_vers probe and a lingering csrutil keep the check running while it does, also when one
// of the check's own processes takes the id first.
TEST(WorkstationCheckRunner, AProgramAtTheIdOfAProbeThatEndedIsNeverSignalled)
{
    if (auto why = reused_id_unavailable())
        GTEST_SKIP() << *why;
    StandInRoot root;
    root.set_state("sw_vers", "escape");
    root.set_state("csrutil", "linger");
    TemporaryFolder folder, data;
    auto const report = folder / "bystander";
    auto const tool_ids = root.path() / ".standin/escaped";
    // On a loaded machine one of the check's own processes can take the freed id first and hold
    // it to the end; such a run places no bystander and shows nothing, so it is run again.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Drops the ids of the attempt before, so that the bystander is not placed at an id that
        // is out of date. Removing a file that is not there, as on the first attempt, is no error.
        std::filesystem::remove(tool_ids);
        auto ran = run_runner({ { "systemRoot", root.path().string() }, { "dataDir", data.path().string() } },
            folder / "config.json", "workstation_check", "{}", with_bystander_at_reused_id({}, tool_ids, report, false));
        ASSERT_EQ(ran.exit_code, 0) << ran.standard_output << ran.standard_error;
        auto answer = Json::parse(ran.result(), nullptr, false);
        EXPECT_EQ(answer["facts"]["osVersion"], "14.6.1");
        EXPECT_EQ(answer["facts"]["osBuild"], "23G93");
        EXPECT_EQ(answer["facts"]["systemIntegrityProtection"], true);
        // Only NotPlaced is tried again. With NotPlaced, NotPlaced, Survived the test passes on
        // the third attempt; any other outcome ends the loop at once, so a bystander that was
        // signalled is never hidden by a later run. Three times NotPlaced fails the expectation
        // below.
        if (bystander_outcome(report) != Bystander::NotPlaced || attempt == 3)
            break;
    }
    EXPECT_EQ(bystander_outcome(report), Bystander::Survived) << read_file(report);
}

#if !defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space up front, so a limit on it cannot be
// set there. The limit is well above what a report needs and far below what holding the
// tools' output or the store whole would take.
constexpr size_t report_address_space = size_t(1) << 30;

// Both tools put line feeds before their answer. The flood test gets only 8 MiB back, so an answer
// further in than that is found only if the line feeds ahead of it are dropped while reading
// instead of being kept.
TEST(WorkstationCheckRunner, AnswerAfterAHundredMegabytesOfLineFeedsIsStillRead)
{
    StandInRoot root;
    root.set_state("sw_vers", "padded");
    root.set_state("softwareupdate", "padded");
    TemporaryFolder data;
    auto answer
        = invoke_runner({ { "systemRoot", root.path().string() }, { "dataDir", data.path().string() } }, report_address_space);
    ASSERT_EQ(answer.exit_code, 0) << answer.result;
    auto const& facts = answer.result["facts"];
    EXPECT_EQ(facts["osVersion"], "14.6.1");
    EXPECT_EQ(facts["osBuild"], "23G93");
    EXPECT_EQ(facts["pendingUpdates"].size(), 2u);
    EXPECT_EQ(facts["firewall"], true);
}

TEST(WorkstationCheckRunner, StoreOfSixtyFourGibibytesIsReplacedByANewIdentifier)
{
    TemporaryFolder empty_root, data;
    // The unnamed stream closes at the end of this statement, so the identifier is in the file
    // before it is resized; a named one could still hold it in its buffer.
    std::ofstream(data / "device-id") << "00112233-4455-4677-8899-aabbccddeeff";
    // Grows the file to 68719476736 bytes, the added part reading as zeros, which a file system
    // with sparse files need not store. The runner may use 1 GiB of address space, so it can
    // neither read nor map the store whole. The ULL matters, as 64 << 30 does not fit an int.
    std::filesystem::resize_file(data / "device-id", 64ULL << 30);
    auto answer = invoke_runner(
        { { "systemRoot", empty_root.path().string() }, { "dataDir", data.path().string() } }, report_address_space);
    ASSERT_EQ(answer.exit_code, 0) << answer.result;
    ASSERT_TRUE(answer.result["deviceId"].is_string());
    auto id = answer.result["deviceId"].get<std::string>();
    EXPECT_TRUE(is_device_id(id)) << id;
    EXPECT_NE(id, "00112233-4455-4677-8899-aabbccddeeff") << "the identifier at its start is not trusted";
    // An identifier is 32 hexadecimal digits and 4 hyphens, 36 bytes, so the old content is gone
    // entirely and no line feed follows the new one.
    EXPECT_EQ(std::filesystem::file_size(data / "device-id"), 36u);
    std::ifstream stored(data / "device-id");
    std::string content;
    std::getline(stored, content);
    EXPECT_EQ(content, id);
}
#endif

// The product's own 120 s limit, end to end: slow, so labelled apart (ctest -LE slow skips it).
TEST(WorkstationCheckSlow, HangingSoftwareUpdateIsGivenUpAfterItsFullLimit)
{
    StandInRoot root;
    root.set_state("softwareupdate", "hang");
    TemporaryFolder data;
    // No limit is passed in the config, so the runner applies its own. The other facts must still
    // be there after that wait, as in the short in-process test.
    auto answer = invoke_runner({ { "systemRoot", root.path().string() }, { "dataDir", data.path().string() } });
    ASSERT_EQ(answer.exit_code, 0) << answer.result;
    auto facts = answer.result["facts"];
    EXPECT_TRUE(facts["pendingUpdates"].is_null());
    EXPECT_EQ(facts["osVersion"], "14.6.1");
    EXPECT_EQ(facts["firewall"], true);
    EXPECT_EQ(facts["automaticUpdates"]["automaticDownload"], "off");
}
