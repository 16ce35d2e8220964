/*
 * Sets and clears inode flags by running chattr as a child process; the guard remembers whether
 * setting the flag succeeded and clears it only then.
 */
#include "support/inode_flags.hpp"

#include "sys/process/process.hpp"

namespace quillfrost_hub::testing {

bool set_inode_flag(const std::filesystem::path& path, const char* flag)
{
    auto result = run_process({ .program = "chattr", .arguments = { flag, path.string() } });
    return result && result->succeeded();
}

ImmutableFolder::ImmutableFolder(std::filesystem::path folder)
    : m_folder(std::move(folder))
    , m_held(set_inode_flag(m_folder, "+i"))
{
}

ImmutableFolder::~ImmutableFolder()
{
    if (m_held)
        (void)set_inode_flag(m_folder, "-i");
}

}
