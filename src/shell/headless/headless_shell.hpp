#pragma once

#include "shell/shell.hpp"

#include <mutex>

namespace quillfrost_hub::shell {

// A shell without a window system: a "main" window that only records where it was sent,
// events handed to a sink, and the calling thread standing in for the main thread.
class HeadlessShell final : public Shell {
public:
    using EventSink = std::function<void(const std::string& event, const std::string& payload_json)>;

    struct Options {
        bool has_main_window { true };
        std::string version;
        std::optional<std::filesystem::path> data_dir;
        std::string bundle_identifier;
        EventSink event_sink;
    };

    explicit HeadlessShell(Options options);

    std::shared_ptr<Window> find_window(std::string_view label) override;
    void emit(const std::string& event, const std::string& payload_json) override;
    std::string package_version() const override;
    Result<std::filesystem::path> app_data_dir() const override;
    void run_on_main_thread(const std::function<void()>& function) override;
    // Channel messages go to the event sink as the event "channel:{id}".
    void send_to_channel(uint64_t channel_id, const std::string& payload_json) override;

    // Long work is only recorded: there is no system to tell.
    std::unique_ptr<LongWork> begin_long_work(const std::string& reason) override;

    // Every URL the main window was sent to, oldest first.
    std::vector<std::string> navigations() const;
    // The reasons of all long work begun, oldest first, and how much of it is held now.
    std::vector<std::string> long_work_begun() const;
    size_t long_work_held() const;

private:
    class RecordingWindow;
    struct LongWorkRecord {
        mutable std::mutex mutex;
        std::vector<std::string> begun;
        size_t held { 0 };
    };
    Options m_options;
    std::shared_ptr<LongWorkRecord> m_long_work { std::make_shared<LongWorkRecord>() };
    std::shared_ptr<RecordingWindow> m_main_window;
    std::mutex m_main_thread;
    std::mutex m_events;
};

}
