// The Cocoa backend against GNUstep's Foundation and AppKit: the program runs its tests inside a
// private session (private_session.hpp); listing them needs none.

#include "gnustep/private_session.hpp"

#include <gtest/gtest.h>
#include <string_view>

int main(int argc, char** argv)
{
    bool listing = false;
    for (int index = 1; index < argc; ++index)
        listing = listing || std::string_view(argv[index]).starts_with("--gtest_list_tests");
    if (!listing && !quillfrost_hub::testing::gnustep::in_private_session())
        return quillfrost_hub::testing::gnustep::run_in_private_session(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// GNUstep and the Objective-C runtime keep what they allocate for classes, the run loop, the
// display and the fonts in places LeakSanitizer cannot follow (a private allocator, freed at no
// time); the backend's and the test's own allocations are still checked.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libobjc.so\n"
           "leak:libgnustep-base.so\n"
           "leak:libgnustep-gui.so\n"
           "leak:libgnustep-cairo\n"
           "leak:libfontconfig.so\n"
           "leak:libcairo.so\n"
           "leak:libX11.so\n";
}
