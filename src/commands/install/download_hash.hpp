#pragma once

#include "sys/minisign.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quillfrost_hub {

// The digest that a pre-hashed signature signs, built from a download while it arrives.
//
// Hashing a disk image takes about as long as receiving it, so the hash runs on a thread of
// its own: the bytes are copied in batches that the thread hashes while the next ones
// arrive, and the signature check afterwards needs only the final digest instead of a second
// pass over hundreds of mebibytes. At most a few batches wait at a time; when the thread
// falls behind, update() waits for it. Without a thread the bytes are hashed as they come.
// The digest decides nothing by itself: it is only compared against a verified signature.
class DownloadHash {
public:
    DownloadHash();
    ~DownloadHash();
    DownloadHash(const DownloadHash&) = delete;
    DownloadHash& operator=(const DownloadHash&) = delete;

    // Throws std::bad_alloc when a batch cannot be had.
    void update(std::string_view bytes);
    // The digest of every byte given; update() may not be called afterwards.
    minisign::Digest finish();

private:
    void hand_over_filling_batch();
    void hash_batches();
    void stop_thread(bool abandon);

    static constexpr size_t batch_size = size_t(2) << 20;
    static constexpr size_t batch_count = 4;

    minisign::Prehash m_hash;
    std::string m_filling;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_waiting; // handed over, oldest first
    std::vector<std::string> m_spare;
    size_t m_batches_made { 0 };
    bool m_stopping { false };
    bool m_abandoned { false };
    std::thread m_thread;
};

}
