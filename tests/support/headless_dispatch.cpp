/*
 * Runs hub commands without a window and records their answers and events as text. A dispatch
 * hands the command a new responder, which the command may answer at once or later from a task.
 * The caller then waits for the first answer or for all tasks to end. Answers and events may
 * arrive on other threads, so each list is guarded by its owner's mutex.
 */
#include "support/headless_dispatch.hpp"

#include "main/command_handler.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace quillfrost_hub::testing {

std::vector<std::string> RecordingResponder::answers() const
{
    std::lock_guard lock(m_mutex);
    return m_answers;
}

std::string RecordingResponder::first_answer() const
{
    std::unique_lock lock(m_mutex);
    // The condition covers an answer recorded before the wait began as well as spurious wakeups.
    // There is no time limit.
    m_answered.wait(lock, [this] { return !m_answers.empty(); });
    return m_answers.front();
}

void RecordingResponder::record(std::string answer)
{
    // Filled under the lock only from the second answer on, so the failure is reported after the
    // lock is released.
    std::vector<std::string> all;
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(std::move(answer));
        if (m_answers.size() > 1)
            all = m_answers;
    }
    m_answered.notify_all();
    // A page's promise settles once; a second answer is a fault wherever the test looks.
    if (!all.empty()) {
        std::string listed;
        for (auto const& each : all)
            listed += " [" + each + "]";
        ADD_FAILURE() << "one invocation answered " << all.size() << " times:" << listed;
    }
}

namespace {

Configuration configuration_for(const BuildSettings& settings)
{
    auto configuration = build_configuration(settings);
    if (!configuration)
        throw std::runtime_error(configuration.message());
    return std::move(*configuration);
}

}

// The private folder is declared before the data path, so it exists when the path is derived from
// it. It stays null when the settings name a folder.
HeadlessDispatch::HeadlessDispatch(const BuildSettings& settings, const std::string& remote_url, bool has_main_window)
    : m_private_data(settings.data_dir ? nullptr : std::make_unique<TemporaryFolder>())
    , m_data_dir(settings.data_dir ? *settings.data_dir : m_private_data->path() / "pro.quillfrost.hub")
{
    auto configuration = configuration_for(settings);
    // Taken out before the configuration is moved into the hub below.
    auto bundle_identifier = configuration.identity.bundle_identifier;
    m_hub = std::make_unique<shell::HeadlessHub>(std::move(configuration),
        shell::HeadlessHub::Options {
            .remote_url = remote_url,
            .shell = {
                .has_main_window = has_main_window,
                .version = settings.version,
                .data_dir = m_data_dir,
                .bundle_identifier = std::move(bundle_identifier),
                .event_sink =
                    [this](const std::string& event, const std::string& payload) {
                        std::lock_guard lock(m_mutex);
                        m_events.push_back(event + " " + payload);
                    },
            },
        });
}

HeadlessDispatch::~HeadlessDispatch() = default;

std::shared_ptr<RecordingResponder> HeadlessDispatch::dispatch(const std::string& command, const Json& arguments)
{
    auto responder = std::make_shared<RecordingResponder>();
    auto dispatched = dispatch_command(handle(), { command, arguments, responder });
    // Neither a declined nor a refused dispatch has answered the responder, so the answer is
    // recorded here.
    if (dispatched.kind == shell::Dispatch::Kind::Declined)
        responder->reject(shell::unknown_command_error(command));
    else if (dispatched.kind == shell::Dispatch::Kind::Refused)
        responder->refuse(dispatched.refusal);
    return responder;
}

std::string HeadlessDispatch::call(const std::string& command, const Json& arguments)
{
    auto responder = dispatch(command, arguments);
    // Waiting before reading lets a late second answer be counted too.
    tasks().wait_until_idle();
    auto answers = responder->answers();
    if (answers.size() == 1)
        return answers.front();
    // Gives "0 answers:" when none came.
    std::string all = std::to_string(answers.size()) + " answers:";
    for (auto const& answer : answers)
        all += " [" + answer + "]";
    return all;
}

std::string HeadlessDispatch::invoke(const std::string& command, const Json& arguments)
{
    return dispatch(command, arguments)->first_answer();
}

std::vector<std::string> HeadlessDispatch::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

}
