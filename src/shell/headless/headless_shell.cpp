/*
 * Stands in for a windowed shell by recording or passing on what would otherwise reach the system.
 * Navigations gather in one window object that find_window shares with its callers, events and
 * channel messages both leave through emit to the sink, and long work is counted in a record
 * shared with the handles given out. Separate mutexes guard these, so recording a navigation does
 * not wait for a running sink.
 */
#include "shell/headless/headless_shell.hpp"

#include "sys/files/system_paths.hpp"

namespace quillfrost_hub::shell {

class HeadlessShell::RecordingWindow final : public Window {
public:
    std::string label() const override { return "main"; }
    Result<void> set_background_colour(std::optional<Rgba>) override { return {}; }
    Result<void> set_webview_background_colour(std::optional<Rgba>) override { return {}; }

    Result<void> navigate(const std::string& url) override
    {
        std::lock_guard lock(m_mutex);
        m_navigations.push_back(url);
        return {};
    }

    Result<std::string> current_url() override
    {
        std::lock_guard lock(m_mutex);
        // Before the first navigation there is no last element to read, so a blank page is
        // reported instead.
        if (m_navigations.empty())
            return std::string("about:blank");
        return m_navigations.back();
    }

    std::vector<std::string> navigations() const
    {
        std::lock_guard lock(m_mutex);
        return m_navigations;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_navigations;
};

HeadlessShell::HeadlessShell(Options options)
    : m_options(std::move(options))
{
    // Without a main window the pointer stays null: find_window then gives null even for "main",
    // and navigations() an empty list.
    if (m_options.has_main_window)
        m_main_window = std::make_shared<RecordingWindow>();
}

std::shared_ptr<Window> HeadlessShell::find_window(std::string_view label)
{
    if (label != "main")
        return nullptr;
    return m_main_window;
}

void HeadlessShell::emit(const std::string& event, const std::string& payload_json)
{
    // Held while the sink runs, so sink calls never overlap. The sink must not emit or send to a
    // channel itself, since the mutex is not recursive.
    std::lock_guard lock(m_events);
    if (m_options.event_sink)
        m_options.event_sink(event, payload_json);
}

void HeadlessShell::send_to_channel(uint64_t channel_id, const std::string& payload_json)
{
    emit(channel_event_name(channel_id), payload_json);
}

std::string HeadlessShell::package_version() const
{
    return m_options.version;
}

Result<std::filesystem::path> HeadlessShell::app_data_dir() const
{
    if (m_options.data_dir)
        return *m_options.data_dir;
    return user_data_folder(m_options.bundle_identifier);
}

void HeadlessShell::run_on_main_thread(const std::function<void()>& function)
{
    // The function runs on the caller's thread and has finished on return. The lock lets one run
    // at a time, so the function must not call run_on_main_thread again.
    std::lock_guard lock(m_main_thread);
    function();
}

std::vector<std::string> HeadlessShell::navigations() const
{
    if (!m_main_window)
        return {};
    return m_main_window->navigations();
}

std::unique_ptr<LongWork> HeadlessShell::begin_long_work(const std::string& reason)
{
    // Shares ownership of the record rather than pointing at the shell, so a handle may outlive
    // the shell and still count itself out.
    class Held final : public LongWork {
    public:
        explicit Held(std::shared_ptr<LongWorkRecord> record)
            : m_record(std::move(record))
        {
        }
        ~Held() override
        {
            // The lock is released at the end of this body, before m_record is dropped, so the
            // mutex is never destroyed while locked.
            std::lock_guard lock(m_record->mutex);
            --m_record->held;
        }

    private:
        std::shared_ptr<LongWorkRecord> m_record;
    };
    std::lock_guard lock(m_long_work->mutex);
    m_long_work->begun.push_back(reason);
    ++m_long_work->held;
    return std::make_unique<Held>(m_long_work);
}

std::vector<std::string> HeadlessShell::long_work_begun() const
{
    std::lock_guard lock(m_long_work->mutex);
    return m_long_work->begun;
}

size_t HeadlessShell::long_work_held() const
{
    std::lock_guard lock(m_long_work->mutex);
    return m_long_work->held;
}

}
