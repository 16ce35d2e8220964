/*
 * Starts a program from a temporary folder, looks up its process id in the list from
 * running_programs, then quits it and checks that the id no longer leads to that file.
 */
#include "support/running_copy.hpp"
#include "support/temporary_folder.hpp"
#include "sys/process/running_programs.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace quillfrost_hub;
using namespace quillfrost_hub::testing;

namespace {

std::optional<std::filesystem::path> listed_executable(const std::vector<RunningProgram>& programs, pid_t id)
{
    auto found = std::find_if(programs.begin(), programs.end(), [id](const RunningProgram& program) { return program.id == id; });
    if (found == programs.end())
        return std::nullopt;
    return found->executable;
}

}

TEST(RunningPrograms, ListEachProcessWithTheProgramFileItRunsUntilItHasEnded)
{
    TemporaryFolder folder;
    // The comparison is on exact paths, so symbolic links in the temporary folder's path are
    // resolved first.
    auto const executable = std::filesystem::canonical(folder.path()) / "Corvane.app" / "Contents" / "MacOS" / "Corvane";
    RunningCopy app(executable);
    ASSERT_TRUE(app.running());

    auto listed = running_programs();
    ASSERT_TRUE(listed) << listed.message();
    EXPECT_EQ(listed_executable(*listed, app.id()), executable);
    EXPECT_TRUE(listed_executable(*listed, ::getpid()).has_value());

    // Saved before quit, since the lookup afterwards needs the id of the process that ended.
    pid_t const ended = app.id();
    app.quit();
    auto after = running_programs();
    // An id that is no longer listed gives nullopt, which also compares unequal to the path.
    ASSERT_TRUE(after) << after.message();
    // The id may have been given to another process since, but not to this program.
    EXPECT_NE(listed_executable(*after, ended), executable);
}
