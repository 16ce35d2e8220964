#pragma once

#include "sys/process/joining_thread.hpp"
#include "updater/package_signature.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace quillfrost_hub::updater {

// Hands a download's chunks to a PackageVerifier on a thread of its own, so that hashing the
// package overlaps receiving it instead of following each chunk on the receiving thread. The
// chunks are copied into blocks of a mebibyte; at most a few blocks wait, so a receiver that
// outruns the hash waits for it rather than holding the package twice. Without a thread, or
// for a signature that is not checked over a hash, the chunks go to the verifier at once.
class BackgroundHashing {
public:
    explicit BackgroundHashing(PackageVerifier& verifier);
    // Drops what still waits and ends the thread.
    ~BackgroundHashing();
    BackgroundHashing(const BackgroundHashing&) = delete;
    BackgroundHashing& operator=(const BackgroundHashing&) = delete;

    void add(std::string_view chunk);
    // Returns once every chunk given has reached the verifier, or false when the hashing
    // thread failed part way: the verifier's hash is then not the package's, and the package
    // must be checked again in one pass. Nothing may be added after.
    [[nodiscard]] bool finish();

private:
    void hand_over_filling();
    void hash_blocks();
    void hash_waiting_blocks();

    PackageVerifier& m_verifier;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_waiting;
    std::deque<std::string> m_spare; // hashed blocks, kept so that their memory is used again
    std::string m_filling;
    bool m_closed { false };
    bool m_dropped { false };
    bool m_broken { false }; // the thread failed: nothing more reaches the verifier
    bool m_threaded { false };
    JoiningThread m_thread; // declared last: it ends before what it reads goes
};

}
