#pragma once

namespace quillfrost_hub {

enum class Processor { X86_64, Arm64 };

// The processor this build's code runs on. The shipped hub is a universal binary: each of its
// two slices is compiled on its own and answers for itself.
constexpr Processor build_processor()
{
#if defined(__x86_64__)
    return Processor::X86_64;
#elif defined(__aarch64__) || defined(__arm64__)
    return Processor::Arm64;
#else
#error "Quillfrost Hub builds for x86_64 and arm64 only: the maker publishes update packages for no other processor"
#endif
}

}
