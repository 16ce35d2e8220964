#pragma once

#include "sys/process/running_programs.hpp"
#include "sys/result.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

namespace quillfrost_hub {

// The programs that run from inside the bundle folder at `bundle`: those whose program file lies
// in that folder or in any folder below it, whatever path they were started by (a link, another
// spelling of the folder, a letter case that the volume does not tell apart). A program file
// that has since been deleted counts by the folder that held it. Replacing the bundle would take
// their files away while they run. A link at `bundle` is not the bundle: replacing it leaves
// what it points to alone, so nothing blocks it; nor does anything block a path that holds
// nothing.
std::vector<RunningProgram> programs_inside(const std::vector<RunningProgram>& programs, const std::filesystem::path& bundle);

// Fails, naming the app, while a program runs from inside its bundle at `bundle`, or when the
// running processes cannot be listed.
Result<void> refuse_while_open(const std::filesystem::path& bundle, std::string_view name);

}
