// Verifies one update package the way the hub does, for comparing with `minisign -V`:
//
//   quillfrost-bench-verify-package PACKAGE SIGNATURE-BASE64-FILE PUBLIC-KEY-BASE64-FILE
//
// Exit 0 when the signature holds, 1 with the reason on standard error otherwise. Prints the
// seconds the verification alone took, on bytes already in memory, as the hub holds a package
// after its download.

#include "updater/package_signature.hpp"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string read_whole(const char* path)
{
    std::string content;
    int descriptor = open(path, O_RDONLY);
    struct stat status { };
    if (descriptor < 0 || fstat(descriptor, &status) != 0)
        return content;
    content.resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    while (done < content.size()) {
        auto got = read(descriptor, content.data() + done, content.size() - done);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    content.resize(done);
    close(descriptor);
    return content;
}

std::string first_line(std::string text)
{
    return text.substr(0, text.find('\n'));
}

}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: quillfrost-bench-verify-package PACKAGE SIGNATURE-BASE64-FILE PUBLIC-KEY-BASE64-FILE\n";
        return 2;
    }
    // Read whole into memory first, as the hub holds a package after its download.
    auto package = read_whole(argv[1]);
    auto signature = first_line(read_whole(argv[2]));
    auto key = first_line(read_whole(argv[3]));
    auto started = std::chrono::steady_clock::now();
    auto verified = quillfrost_hub::updater::verify_package_signature(package, signature, key);
    std::chrono::duration<double> verifying = std::chrono::steady_clock::now() - started;
    std::printf("%.3f\n", verifying.count());
    if (!verified) {
        std::cerr << verified.message() << "\n";
        return 1;
    }
    return 0;
}
