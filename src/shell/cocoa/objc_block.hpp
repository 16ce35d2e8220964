#pragma once

#include <cstdint>
#include <cstdlib>

namespace quillfrost_hub::shell::cocoa {

// A block as the Block ABI lays it out (the layout clang emits and Apple's blocks runtime
// reads): what the backend needs to call a block WebKit hands it, and what the stand-ins need
// to make one. The captured variables follow the fields.
struct BlockLiteral;

struct BlockDescriptor {
    unsigned long reserved;
    unsigned long size; // of the whole block, captures included
    // Present when the flags hold block_has_copy_dispose.
    void (*copy)(BlockLiteral* destination, const BlockLiteral* source);
    void (*dispose)(const BlockLiteral* block);
};

struct BlockLiteral {
    void* isa;
    int flags;
    int reserved;
    void (*invoke)(); // takes the block itself first, then the block's own arguments
    BlockDescriptor* descriptor;
};

inline constexpr int block_reference_count_mask = 0xfffe;
inline constexpr int block_needs_free = 1 << 24;
inline constexpr int block_has_copy_dispose = 1 << 25;
inline constexpr int block_is_global = 1 << 28;

// Calls a block with arguments of exactly these types.
template <typename Result = void, typename... Arguments> Result call_block(BlockLiteral* block, Arguments... arguments)
{
    using Invoke = Result (*)(BlockLiteral*, Arguments...);
    return reinterpret_cast<Invoke>(block->invoke)(block, arguments...);
}

}
