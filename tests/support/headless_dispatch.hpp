#pragma once

#include "app/app_handle.hpp"
#include "shell/headless/headless_shell.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillfrost_hub::testing {

// Keeps every answer an invocation gets, so tests can see that each is answered exactly once.
class RecordingResponder final : public shell::Responder {
public:
    void resolve(const std::string& json_text) override { record("resolve " + json_text); }
    void reject(const std::string& message) override { record("reject " + message); }

    // "resolve JSON" or "reject MESSAGE", oldest first.
    std::vector<std::string> answers() const;

private:
    void record(std::string answer);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_answers;
};

// A hub without a window whose commands are dispatched as the page's are: the same handler,
// the same task runtime, a headless shell that counts events. The settings decide where it
// looks; tests point every folder at temporary ones.
class HeadlessDispatch {
public:
    explicit HeadlessDispatch(const BuildSettings& settings, const std::string& remote_url = "https://quillfrost.pro/hub");
    ~HeadlessDispatch();
    HeadlessDispatch(const HeadlessDispatch&) = delete;
    HeadlessDispatch& operator=(const HeadlessDispatch&) = delete;

    // Dispatches one invocation. A refused or declined one is recorded as a rejection.
    std::shared_ptr<RecordingResponder> dispatch(const std::string& command, const Json& arguments = Json::object());
    // Dispatches and waits for the task to end; the one answer, or every answer when not exactly one.
    std::string call(const std::string& command, const Json& arguments = Json::object());

    // Lives as long as the object: tasks keep a reference to it.
    const AppHandle& handle() const { return m_app; }
    TaskRuntime& tasks() { return m_tasks; }
    size_t events() const;

private:
    Configuration m_configuration;
    RemoteUrl m_remote_url;
    shell::HeadlessShell m_shell;
    TaskRuntime m_tasks;
    AppHandle m_app { m_configuration, m_remote_url, m_shell, m_tasks };
    mutable std::mutex m_mutex;
    size_t m_events { 0 };
};

// Points an environment variable elsewhere for the life of the object (HOME for the user's
// Applications folder, TMPDIR for working folders): the tests must not see the machine's own.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

}
