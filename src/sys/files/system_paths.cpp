#include "sys/files/system_paths.hpp"

#include <cstdint>
#include <cstdlib>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace quillfrost_hub {

Result<std::filesystem::path> running_executable_path()
{
    std::error_code error;
#if defined(__APPLE__)
    uint32_t size = 0;
    (void)_NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0)
        return make_error("the executable's path does not fit its own length");
    buffer.resize(buffer.find('\0'));
    // The path is the one the program was started by: it may hold symbolic links and "..".
    auto path = std::filesystem::canonical(buffer, error);
#elif defined(__linux__)
    // POSIX offers no way to ask; argv[0] may be a bare name found on PATH, or anything at all
    // the starting program chose. The kernel's own link is the only sound answer here.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
#else
    std::filesystem::path path;
    error = std::make_error_code(std::errc::function_not_supported);
#endif
    if (error)
        return make_error(error.message());
    return path;
}

DataFolderConvention native_data_folder_convention()
{
#ifdef __APPLE__
    return DataFolderConvention::MacOS;
#else
    return DataFolderConvention::FreeDesktop;
#endif
}

Result<std::filesystem::path> user_data_folder(
    DataFolderConvention convention, const char* home, const char* data_home, const std::string& identifier)
{
    auto absolute = [](const char* value) { return value && value[0] == '/'; };
    if (convention == DataFolderConvention::FreeDesktop && absolute(data_home))
        return std::filesystem::path(data_home) / identifier;
    if (!absolute(home))
        return make_error("unknown path: no home directory");
    if (convention == DataFolderConvention::MacOS)
        return std::filesystem::path(home) / "Library" / "Application Support" / identifier;
    return std::filesystem::path(home) / ".local" / "share" / identifier;
}

Result<std::filesystem::path> user_data_folder(const std::string& identifier)
{
    return user_data_folder(native_data_folder_convention(), std::getenv("HOME"), std::getenv("XDG_DATA_HOME"), identifier);
}

}
