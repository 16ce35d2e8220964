#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillfrost_hub {

// One family of built-in window-shell operations and the ones granted to local pages.
struct GrantedFamily {
    std::string_view family;
    std::vector<std::string_view> operations;
};

// The one capability of the hub: it applies to the window "main" and to its local pages only.
struct Capability {
    std::string_view window_label;
    std::vector<GrantedFamily> granted;

    bool grants(std::string_view family, std::string_view operation) const;
    size_t operation_count() const;
};

const Capability& main_capability();

}
