/*
 * Hashes a download on a second thread by passing string buffers round in a circle. update() fills
 * m_filling, a full batch moves to m_waiting, the thread hashes it and returns the buffer through
 * m_spare. m_mutex guards both queues and the stop flags; m_filling belongs to the caller, and
 * m_hash to the thread until it has been joined.
 */
#include "commands/install/download_hash.hpp"

#include <algorithm>
#include <system_error>

namespace quillfrost_hub {

DownloadHash::DownloadHash()
{
    try {
        m_thread = std::thread([this] { hash_batches(); });
    } catch (const std::system_error&) {
        // No thread to be had: update() hashes on the caller's thread instead.
    }
}

DownloadHash::~DownloadHash() { stop_thread(true); }

void DownloadHash::update(std::string_view bytes)
{
    if (!m_thread.joinable()) {
        m_hash.update(bytes);
        return;
    }
    while (!bytes.empty()) {
        if (m_filling.capacity() < batch_size)
            m_filling.reserve(batch_size);
        auto const taken = std::min(bytes.size(), batch_size - m_filling.size());
        m_filling.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (m_filling.size() == batch_size)
            hand_over_filling_batch();
    }
}

void DownloadHash::hand_over_filling_batch()
{
    std::unique_lock lock(m_mutex);
    m_waiting.push_back(std::move(m_filling));
    m_changed.notify_all();
    // The first m_filling is not counted, so with batch_count 4 up to five buffers of 2 MiB exist,
    // 10 MiB in all. After that the caller waits for a spare one.
    if (m_spare.empty() && m_batches_made < batch_count) {
        ++m_batches_made;
        m_filling = std::string();
        return;
    }
    m_changed.wait(lock, [this] { return !m_spare.empty(); });
    m_filling = std::move(m_spare.back());
    m_spare.pop_back();
    m_filling.clear();
}

void DownloadHash::hash_batches()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return !m_waiting.empty() || m_stopping; });
        // A plain stop ends the loop only once m_waiting is empty, so finish() covers every batch;
        // an abandoned one leaves the rest unhashed.
        if (m_abandoned || (m_waiting.empty() && m_stopping))
            return;
        auto batch = std::move(m_waiting.front());
        m_waiting.pop_front();
        // Hashing runs unlocked so that update() can hand over further batches meanwhile.
        lock.unlock();
        m_hash.update(batch);
        lock.lock();
        m_spare.push_back(std::move(batch));
        m_changed.notify_all();
    }
}

void DownloadHash::stop_thread(bool abandon)
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_abandoned = abandon;
        m_changed.notify_all();
    }
    // Joined after the lock is released, because the thread needs the mutex to see the flags and
    // leave.
    m_thread.join();
}

minisign::Digest DownloadHash::finish()
{
    if (m_thread.joinable()) {
        if (!m_filling.empty()) {
            std::lock_guard lock(m_mutex);
            m_waiting.push_back(std::move(m_filling));
            m_filling = std::string();
        }
        stop_thread(false);
    }
    return m_hash.finish();
}

}
