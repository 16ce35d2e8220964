#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillfrost_hub::testing {

// One entry of a tar archive made for a test, written as given (no path clean-up), so that
// hostile archives can be made as easily as good ones.
struct TarEntry {
    enum class Kind { File, Folder, SymbolicLink, HardLink, CharacterDevice, Fifo };
    std::string path;
    Kind kind { Kind::File };
    std::string content; // the file's bytes, or the link's target
    int mode { 0644 };
};

// A gzip-compressed tar archive (pax format) of the entries, made with libarchive.
std::string make_tar_gz(const std::vector<TarEntry>& entries);

// A package holding Hub.app/Contents/Info.plist and Hub.app/Contents/MacOS/hub with the given
// version text inside both.
std::string make_hub_package(std::string_view version);

// A package of a bundle on disk: its folder as the archive's one top-level folder, with every
// file, folder and symbolic link below it and their modes.
std::string make_package_of(const std::filesystem::path& bundle);

// Standard base64 with padding.
std::string encode_base64(std::string_view bytes);

}
