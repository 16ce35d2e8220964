/*
 * Builds packages in memory as strings, so a test can hand them on without a tool or a file of its
 * own. The two package makers only prepare a list of entries, one from fixed text and one from a
 * folder on disk, and both pass it to the tar writer. The writer puts entries down in the order
 * given, so a caller has to list a folder before its contents if the reader needs that. Base64
 * encoding stands apart and works on whatever bytes it gets. Failures to open the archive, write a
 * header or read the bundle's metadata are thrown as std::runtime_error.
 */
#include "support/update_package.hpp"

#include "support/files.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace quillfrost_hub::testing {

std::string make_tar_gz(const std::vector<TarEntry>& entries)
{
    // The deleter frees the libarchive handle on the throwing paths too.
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    std::string output;
    // A lambda without captures converts to the plain function pointer libarchive wants, so the
    // output string travels as the data pointer. Returning the full length says that the whole
    // block was taken.
    auto on_write = [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
    };
    // Unblocked output: the archive's bytes as they are, with no trailing zero padding to 10 KiB.
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    if (archive_write_open2(writer.get(), &output, nullptr, on_write, nullptr, nullptr) != ARCHIVE_OK)
        throw std::runtime_error("archive_write_open2 failed");
    for (auto const& item : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), item.path.c_str());
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(item.mode));
        // A fixed time keeps an entry from depending on when the test runs.
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        switch (item.kind) {
        case TarEntry::Kind::File:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            // The size goes into the header, which is written before the data, so it has to be
            // known here.
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
            break;
        case TarEntry::Kind::Folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case TarEntry::Kind::SymbolicLink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), item.content.c_str());
            break;
        // A hard link is a regular entry with a target and no bytes: its content field holds the
        // target, so the data step below passes it by.
        case TarEntry::Kind::HardLink:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink(entry.get(), item.content.c_str());
            break;
        case TarEntry::Kind::CharacterDevice:
            archive_entry_set_filetype(entry.get(), AE_IFCHR);
            archive_entry_set_rdev(entry.get(), makedev(1, 3));
            break;
        case TarEntry::Kind::Fifo:
            archive_entry_set_filetype(entry.get(), AE_IFIFO);
            break;
        }
        // A mere warning from libarchive also ends the build here, since it is not ARCHIVE_OK.
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
            throw std::runtime_error(std::string("archive_write_header: ") + archive_error_string(writer.get()));
        if (item.kind == TarEntry::Kind::File && !item.content.empty())
            archive_write_data(writer.get(), item.content.data(), item.content.size());
    }
    // Closing writes the end of the archive and flushes what gzip still holds through on_write, so
    // it has to come before the output is returned.
    archive_write_close(writer.get());
    return output;
}

std::string make_hub_package(std::string_view version)
{
    auto plist
        = "<plist><dict><key>CFBundleShortVersionString</key><string>" + std::string(version) + "</string></dict></plist>\n";
    // The script prints its version when run, so version "1.2.0" gives "hub 1.2.0" and a test can
    // tell which package it came from.
    return make_tar_gz({
        { "Hub.app", TarEntry::Kind::Folder, "", 0755 },
        { "Hub.app/Contents", TarEntry::Kind::Folder, "", 0755 },
        { "Hub.app/Contents/Info.plist", TarEntry::Kind::File, plist, 0644 },
        { "Hub.app/Contents/MacOS", TarEntry::Kind::Folder, "", 0755 },
        { "Hub.app/Contents/MacOS/hub", TarEntry::Kind::File, "#!/bin/sh\necho hub " + std::string(version) + "\n", 0755 },
    });
}

std::string make_package_of(const std::filesystem::path& bundle)
{
    // The path has to end in the folder's name: after a trailing slash filename() is empty.
    auto const top = bundle.filename().string();
    struct stat folder;
    if (::stat(bundle.c_str(), &folder) != 0)
        throw std::runtime_error("cannot read " + bundle.string());
    // The iterator below starts with the folder's contents and does not give the folder itself, so
    // it is added first. The mask 07777 keeps the permission, set-id and sticky bits and drops the
    // file type.
    std::vector<TarEntry> entries { { top, TarEntry::Kind::Folder, "", static_cast<int>(folder.st_mode & 07777) } };
    // A folder comes before what it holds, as the iterator walks.
    for (auto const& item : std::filesystem::recursive_directory_iterator(bundle)) {
        // lstat describes a link itself, where stat would describe its target and the link would
        // be packed as a file or folder.
        struct stat status;
        if (::lstat(item.path().c_str(), &status) != 0)
            throw std::runtime_error("cannot read " + item.path().string());
        // For the bundle /tmp/Hub.app, the item /tmp/Hub.app/Contents/Info.plist becomes
        // Hub.app/Contents/Info.plist.
        auto path = top + "/" + item.path().lexically_relative(bundle).string();
        int mode = static_cast<int>(status.st_mode & 07777);
        if (S_ISLNK(status.st_mode))
            entries.push_back({ path, TarEntry::Kind::SymbolicLink, std::filesystem::read_symlink(item.path()).string(), 0777 });
        else if (S_ISDIR(status.st_mode))
            entries.push_back({ path, TarEntry::Kind::Folder, "", mode });
        else
            entries.push_back({ path, TarEntry::Kind::File, read_file(item.path()), mode });
    }
    return make_tar_gz(entries);
}

std::string encode_base64(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    size_t i = 0;
    // Three bytes make 24 bits, written as four characters of 6 bits from the top down. Comparing
    // i + 2 with the size avoids subtracting from an unsigned size, which would wrap for input
    // under two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte of 0x80 or more would otherwise spread its
        // sign over the higher bits.
        uint32_t group = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            text += alphabet[(group >> shift) & 63];
    }
    // One or two bytes may be left, and the missing ones count as zero bits. "Ma" is 77 and 97,
    // which gives the indexes 19, 22 and 4, so the text is "TWE=". A single byte gives two
    // characters and "==", and empty input skips this and gives empty text.
    if (auto rest = bytes.size() - i) {
        uint32_t group = uint8_t(bytes[i]) << 16;
        if (rest == 2)
            group |= uint8_t(bytes[i + 1]) << 8;
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += rest == 2 ? alphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

}
