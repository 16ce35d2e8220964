// What the workstation probes read from the output of system tools: lines and fields, the
// softwareupdate listing and the posture rules.

#include "fuzz_input.hpp"
#include "workstation/posture_probes.hpp"
#include "workstation/software_update.hpp"
#include "workstation/tool_text.hpp"

#include <cstdlib>
#include <set>

using namespace quillfrost_hub;
using namespace quillfrost_hub::workstation;

// The input is split in a fixed order: one byte for the exit status, two pieces for the label and
// standard error, and the rest as standard output. Changing that order gives existing corpus
// inputs another meaning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::FuzzInput input(data, size);
    auto exit_choice = input.byte();
    auto label = input.piece();
    auto standard_error = input.piece();
    auto standard_output = input.rest();

    if (auto line = first_line(standard_output); line && (line->empty() || line->find('\n') != std::string::npos))
        std::abort();
    // A field that is found must hold something. The size is in bytes, and four times
    // longest_field leaves room for that many UTF-8 characters of four bytes.
    if (auto value = field(standard_output, label); value && (value->empty() || value->size() > longest_field * 4))
        std::abort();
    // Trimming a delivered line once more must change nothing.
    for_each_trimmed_line(standard_output, [](std::string_view line) {
        if (line.find('\n') != std::string_view::npos || trim_white_space_view(line) != line)
            std::abort();
        return true;
    });

    // The remainder picks the exit status: 4 gives 0, 5 gives 1, 6 gives 2, and 7 gives 3, which
    // stands for a tool that left no exit status.
    Output output { standard_output, standard_error, exit_choice % 4 == 3 ? std::nullopt : std::optional<int>(exit_choice % 4) };
    (void)combined_output(output);
    if (auto updates = parse_software_update(output)) {
        // An insertion that reports false means the label was seen before, so a listing that
        // parses must name each update once.
        std::set<std::string> labels;
        for (auto const& update : *updates) {
            if (update.label.empty() || !labels.insert(update.label).second)
                std::abort();
        }
        (void)pending_updates_json(updates);
    }
    // The results of the rule parsers are dropped: any verdict is acceptable for arbitrary text,
    // and only a crash or a sanitizer report counts.
    std::optional<Output> result(output);
    (void)parse_setting(result);
    (void)parse_sw_vers(result);
    (void)parse_file_vault(result);
    (void)parse_gatekeeper(result);
    (void)parse_system_integrity_protection(result);
    (void)parse_firewall(result);
    (void)parse_xprotect_version(result);
    return 0;
}
