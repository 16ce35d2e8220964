#include "commands/install/install_progress.hpp"

#include "sys/json/json.hpp"

namespace quillfrost_hub {

std::string install_progress_json(const InstallProgress& progress)
{
    // Written by hand rather than through Json for the progress's number form: the library
    // pads a small fraction's exponent ("2.5e-05"); the event carries it as format_double
    // writes it ("2.5e-5"). Both keep the fractional part of a whole number ("1.0").
    return "{\"appId\":" + to_compact_json(Json(progress.app_id)) + ",\"stage\":" + to_compact_json(Json(progress.stage))
        + ",\"progress\":" + format_double(progress.progress) + ",\"message\":" + to_compact_json(Json(progress.message)) + "}";
}

void InstallProgressReporter::send(std::string stage, double progress, std::string message)
{
    m_shell.emit("install-progress", install_progress_json({ m_app_id, std::move(stage), progress, std::move(message) }));
}

Error InstallProgressReporter::fail(std::string message)
{
    send("error", 0.0, message);
    return make_error(std::move(message));
}

}
