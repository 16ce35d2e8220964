#include "shell/webkitgtk/webkit_application.hpp"

namespace quillfrost_hub::shell {

Result<void> run_webkit_application(const Configuration&, const Registration&)
{
    return make_error("the window shell is not built yet");
}

}
