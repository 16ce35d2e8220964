/*
 * Holds two app icons as SVG text inside the program and picks one by catalogue id, so the start
 * page can show them without a connection or a file on disk. The loader's icon route passes in
 * what follows "icon/" in the path and turns an empty result into a 404.
 */
#include "loader/icons.hpp"

namespace quillfrost_hub::loader {

namespace {

// A pale leaf leaning to the right, with its midrib and two veins.
constexpr std::string_view corvane_icon
    = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512"><path d="M262 52C166 118 104 214 118 318c10 76 64 130 140 142 74-14 124-70 134-146 14-104-40-196-130-262z" fill="#e4f3e7"/><path d="M258 132c-4 96-4 206 2 322" fill="none" stroke="#a9d2b6" stroke-width="14" stroke-linecap="round"/><path d="M258 250l-64-50M260 330l76-58" fill="none" stroke="#a9d2b6" stroke-width="10" stroke-linecap="round"/></svg>)svg";

// A light rounded square with rays in the family's colours spreading from a warm centre.
constexpr std::string_view lumiel_icon
    = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">
<defs><radialGradient id="glow" cx="50%" cy="50%" r="50%"><stop offset="0" stop-color="#fff6da"/><stop offset="1" stop-color="#f3b54a"/></radialGradient></defs>
<rect x="48" y="48" width="416" height="416" rx="104" fill="#f6f3ec"/>
<g stroke-width="22" stroke-linecap="round" fill="none">
<path d="M256 180V96" stroke="#e8594f"/>
<path d="M310 202l60-60" stroke="#f08c3a"/>
<path d="M332 256h84" stroke="#f2c230"/>
<path d="M310 310l60 60" stroke="#7cc46a"/>
<path d="M256 332v84" stroke="#3fb3a6"/>
<path d="M202 310l-60 60" stroke="#3d8fe0"/>
<path d="M180 256H96" stroke="#6f6ee0"/>
<path d="M202 202l-60-60" stroke="#b45fd0"/>
</g>
<circle cx="256" cy="256" r="52" fill="url(#glow)"/>
<circle cx="256" cy="256" r="52" fill="none" stroke="#f0a93a" stroke-width="6"/>
</svg>
)svg";

}

// The returned view points into a string literal, which lives as long as the program, so a caller
// may keep it without copying. The icon route still copies it, because a response owns its body.
std::optional<std::string_view> app_icon(std::string_view id)
{
    // A request for "/icon/corvane" arrives here as "corvane" and matches, while "Corvane" or
    // "corvane/" falls through to the empty result. A new icon needs its own branch here beside
    // its constant.
    if (id == "corvane")
        return corvane_icon;
    if (id == "lumiel")
        return lumiel_icon;
    return std::nullopt;
}

}
