#pragma once

#include "app/app_handle.hpp"
#include "shell/headless/headless_hub.hpp"
#include "support/scoped_variable.hpp"
#include "support/temporary_folder.hpp"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillfrost_hub::testing {

// Keeps every answer an invocation gets, so tests can see that each is answered exactly once;
// a second answer fails the test at once.
class RecordingResponder final : public shell::Responder {
public:
    void resolve(const std::string& json_text) override { record("resolve " + json_text); }
    void reject(const std::string& message) override { record("reject " + message); }
    // The command handler refused the arguments. The page sees a rejection with this text; the
    // record keeps it apart from a command that ran and failed.
    void refuse(const std::string& message) { record("refused " + message); }

    // "resolve JSON", "reject MESSAGE" or "refused MESSAGE", oldest first.
    std::vector<std::string> answers() const;
    // Waits for the first answer.
    std::string first_answer() const;

private:
    void record(std::string answer);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_answered;
    std::vector<std::string> m_answers;
};

// A hub without a window whose commands are dispatched as the page's are: the same handler,
// the same task runtime, a headless shell that records events. The settings decide where it
// looks; tests point every folder at temporary ones, and settings that name no data folder get
// a private one rather than the machine's own.
class HeadlessDispatch {
public:
    explicit HeadlessDispatch(
        const BuildSettings& settings, const std::string& remote_url = "https://quillfrost.pro/hub", bool has_main_window = true);
    ~HeadlessDispatch();
    HeadlessDispatch(const HeadlessDispatch&) = delete;
    HeadlessDispatch& operator=(const HeadlessDispatch&) = delete;

    // Dispatches one invocation. A declined one is recorded as the rejection the page gets, a
    // refused one as "refused MESSAGE".
    std::shared_ptr<RecordingResponder> dispatch(const std::string& command, const Json& arguments = Json::object());
    // Dispatches and waits for every task to end; the one answer, or every answer when not exactly one.
    std::string call(const std::string& command, const Json& arguments = Json::object());
    // Dispatches and waits for this invocation's first answer only, while other tasks may still
    // be running (one held on purpose, say).
    std::string invoke(const std::string& command, const Json& arguments = Json::object());

    // Lives as long as the object: tasks keep a reference to it.
    const AppHandle& handle() const { return m_hub->app(); }
    shell::HeadlessShell& shell() { return m_hub->shell(); }
    TaskRuntime& tasks() { return m_hub->tasks(); }
    // Every event sent so far, oldest first, as "NAME PAYLOAD".
    std::vector<std::string> events() const;
    // Where the hub keeps its data (the device identifier).
    std::filesystem::path data_dir() const { return m_data_dir; }

private:
    std::unique_ptr<TemporaryFolder> m_private_data;
    std::filesystem::path m_data_dir;
    // Before the hub: its tasks may send events until it goes.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::unique_ptr<shell::HeadlessHub> m_hub;
};

}
