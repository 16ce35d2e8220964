#include "workstation/device_id.hpp"

#include "shell/shell.hpp"
#include "sys/files/regular_file.hpp"
#include "sys/process/file_descriptor.hpp"
#include "sys/signature/random_bytes.hpp"
#include "sys/text/text.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace quillfrost_hub::workstation {

namespace {

constexpr const char* store_name = "device-id";

// An identifier is 36 characters; a little white space around it is tolerated, but a store
// longer than this is damaged and is replaced, not read.
constexpr size_t longest_store = 4096;

// Written beside the store and renamed over it, so a report running at the same moment reads
// either the old identifier or the new one, never half of it, and a symbolic link standing
// in the store's place is replaced rather than written through.
bool store(const std::filesystem::path& path, std::string_view identifier)
{
    auto temporary = path;
    temporary
        += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool written = static_cast<bool>(write_all(fd, identifier));
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

}

std::string format_uuid(const std::array<uint8_t, 16>& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

bool is_device_id(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = text[i];
        bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (hyphen_place ? c != '-' : !hex)
            return false;
    }
    return true;
}

std::optional<std::string> device_id_in(const std::filesystem::path& data_dir)
{
    auto path = data_dir / store_name;
    // Bytes that are not UTF-8 can never be hexadecimal digits, so the validity test also
    // turns away a store that is not text. Only a regular file counts: a device or a pipe
    // standing in the store's place could give endless bytes or block the report.
    if (auto stored = read_small_regular_file(path, longest_store)) {
        auto trimmed = trim_white_space(*stored);
        if (is_device_id(trimmed))
            return trimmed;
    }
    std::array<uint8_t, 16> bytes {};
    if (!fill_random_bytes(bytes))
        return std::nullopt;
    bytes[6] = (bytes[6] & 0x0F) | 0x40; // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80; // RFC 9562 variant
    auto identifier = format_uuid(bytes);
    std::error_code error;
    std::filesystem::create_directories(data_dir, error);
    if (error || !store(path, identifier))
        return std::nullopt;
    return identifier;
}

std::optional<std::string> device_id(const AppHandle& app)
{
    auto data_dir = app.shell.app_data_dir();
    if (!data_dir)
        return std::nullopt;
    return device_id_in(*data_dir);
}

}
