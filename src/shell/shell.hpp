#pragma once

#include "sys/json/json.hpp"
#include "sys/result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillfrost_hub::shell {

struct Rgba {
    uint8_t red, green, blue, alpha;
};

// A thread-safe handle to one window and its web view.
class Window {
public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual Result<void> set_background_colour(std::optional<Rgba> colour) = 0;
    virtual Result<void> set_webview_background_colour(std::optional<Rgba> colour) = 0;
    // Starts loading an absolute URL; callable from any thread.
    virtual Result<void> navigate(const std::string& url) = 0;
    // The URL of the page now shown.
    virtual Result<std::string> current_url() = 0;
};

// What a custom-scheme handler answers.
struct SchemeResponse {
    int status { 200 };
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
};

// Where a custom-scheme request comes from. Only a page of the scheme itself, shown in the main
// window, may use the scheme's routes that do something besides answering.
enum class SchemeRequester { SchemePageOfMainWindow, Other };

struct SchemeRequest {
    std::string path; // never empty: "/" when the URL has none
    SchemeRequester requester { SchemeRequester::Other };
};

using SchemeHandler = std::function<SchemeResponse(const SchemeRequest& request)>;

// Answers one invocation exactly once, from any thread.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(const std::string& json_text) = 0;
    virtual void reject(const std::string& message) = 0;
};

struct Invocation {
    std::string command;
    Json arguments; // an object
    std::shared_ptr<Responder> responder;
};

// How the command handler took an invocation. Declined and Refused are answered by the shell
// itself, with its unknown-command error or with the refusal text (an argument error).
struct Dispatch {
    enum class Kind { Accepted, Declined, Refused };
    Kind kind { Kind::Accepted };
    std::string refusal;

    static Dispatch accepted() { return {}; }
    static Dispatch declined() { return { Kind::Declined, {} }; }
    static Dispatch refused(std::string message) { return { Kind::Refused, std::move(message) }; }
};

using CommandHandler = std::function<Dispatch(Invocation)>;

// The shell's own error texts, the same in every backend.
std::string unknown_command_error(std::string_view command);
std::string permission_error(std::string_view command);
// The arguments of the command refused as a whole, for the reason given.
std::string arguments_error(std::string_view command, std::string_view reason);

// Work the user asked for and waits on (an install, an update), held while it runs: the system
// should neither slow the hub down nor let the machine sleep idle meanwhile. Ends when it goes.
class LongWork {
public:
    virtual ~LongWork() = default;
};

// The running application, as commands see it.
class Shell {
public:
    virtual ~Shell() = default;
    virtual std::shared_ptr<Window> find_window(std::string_view label) = 0;
    // Sends a named event with a JSON payload to every listener of every window.
    virtual void emit(const std::string& event, const std::string& payload_json) = 0;
    virtual std::string package_version() const = 0;
    virtual Result<std::filesystem::path> app_data_dir() const = 0;
    // Runs the function on the main (UI) thread and returns once it has run.
    virtual void run_on_main_thread(const std::function<void()>& function) = 0;
    // Delivers one message to the channel a page passed as a command argument (its id, see
    // channel_event_name). By default the message goes out as the event channel_event_name(id).
    virtual void send_to_channel(uint64_t channel_id, const std::string& payload_json);
    // Long work begins, for a reason the system may show the user; it ends when the returned
    // object goes, on whichever path the work ends. Callable from any thread. By default the
    // shell does nothing about it.
    virtual std::unique_ptr<LongWork> begin_long_work(const std::string& reason);
};

// "channel:{id}", the event that carries a channel's messages when a backend has no channels of its own.
std::string channel_event_name(uint64_t channel_id);

class Application;

// What the entry point registers before the event loop runs.
struct Registration {
    SchemeHandler loader_scheme;
    std::function<void(Shell&)> setup;
    CommandHandler commands;
};

}
