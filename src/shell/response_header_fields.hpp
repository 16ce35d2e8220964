#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quillfrost_hub::shell {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// A scheme response's header fields as the web view is given them: one field per name, names
// compared without regard to ASCII case as HTTP compares them (a name given twice keeps its first
// spelling and its values joined with ", ", HTTP's reading of a repeated field), and no
// Content-Type, which the response's type gives. Foundation's NSHTTPURLResponse keeps one of two
// names that differ only in case, without saying which; libsoup would send both.
HeaderFields response_header_fields(const HeaderFields& headers);

}
