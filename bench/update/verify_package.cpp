// Verifies one update package the way the hub does, for comparing with `minisign -V`:
//
//   quillfrost-bench-verify-package PACKAGE SIGNATURE-BASE64-FILE PUBLIC-KEY-BASE64-FILE
//
// Exit 0 when the signature holds, 1 with the reason on standard error otherwise.

#include "updater/package_signature.hpp"

#include <fstream>
#include <iostream>
#include <algorithm>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string read_whole(const char* path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::string content(static_cast<size_t>(std::max<std::streamoff>(file.tellg(), 0)), '\0');
    file.seekg(0);
    file.read(content.data(), static_cast<std::streamsize>(content.size()));
    return content;
}

std::string first_line(std::string text) { return text.substr(0, text.find('\n')); }

}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: quillfrost-bench-verify-package PACKAGE SIGNATURE-BASE64-FILE PUBLIC-KEY-BASE64-FILE\n";
        return 2;
    }
    // Mapped rather than read, as minisign streams the file: neither copies it whole first.
    int descriptor = open(argv[1], O_RDONLY);
    struct stat status {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0) {
        std::cerr << "cannot open " << argv[1] << "\n";
        return 2;
    }
    auto size = static_cast<size_t>(status.st_size);
    void* mapped = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor, 0) : nullptr;
    if (mapped == MAP_FAILED) {
        std::cerr << "cannot map " << argv[1] << "\n";
        return 2;
    }
    std::string_view package(static_cast<const char*>(mapped), size);
    auto verified = quillfrost_hub::updater::verify_package_signature(package, first_line(read_whole(argv[2])), first_line(read_whole(argv[3])));
    if (!verified) {
        std::cerr << verified.message() << "\n";
        return 1;
    }
    return 0;
}
