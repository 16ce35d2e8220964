/*
 * Moves hashing to a worker thread through a bounded queue of blocks. The receiver fills a block
 * outside the lock, queues it when full and takes an emptied one back from the spares; the worker
 * pops blocks in order and feeds the verifier. One mutex guards the queue, the spares and the
 * flags, and one condition variable serves both sides, hence notify_all. finish() must be called
 * to flush the last partial block.
 */
#include "updater/background_hashing.hpp"

namespace quillfrost_hub::updater {

namespace {

constexpr size_t block_size = size_t(1) << 20;
constexpr size_t most_waiting = 4;

}

BackgroundHashing::BackgroundHashing(PackageVerifier& verifier)
    : m_verifier(verifier)
{
    if (!m_verifier.hashes_as_it_arrives())
        return;
    auto started = JoiningThread::start([this] { hash_blocks(); });
    if (!started)
        return;
    m_thread = std::move(*started);
    m_threaded = true;
    m_filling.reserve(block_size);
}

BackgroundHashing::~BackgroundHashing()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        // Makes the worker leave queued blocks unhashed; m_closed alone would have it drain them
        // first.
        m_dropped = true;
    }
    m_changed.notify_all();
    (void)m_thread.join();
}

void BackgroundHashing::add(std::string_view chunk)
{
    if (!m_threaded) {
        m_verifier.add(chunk);
        return;
    }
    while (!chunk.empty()) {
        auto room = block_size - m_filling.size();
        auto part = chunk.substr(0, room);
        m_filling.append(part);
        chunk.remove_prefix(part.size());
        if (m_filling.size() == block_size)
            hand_over_filling();
    }
}

void BackgroundHashing::hand_over_filling()
{
    std::unique_lock lock(m_mutex);
    // A failed worker frees no more room, so m_broken must also end this wait.
    m_changed.wait(lock, [this] { return m_waiting.size() < most_waiting || m_broken; });
    if (m_broken) {
        m_filling.clear();
        return;
    }
    m_waiting.push_back(std::move(m_filling));
    // A moved-from string has unspecified contents, so it is replaced before being filled again.
    m_filling = std::string();
    if (!m_spare.empty()) {
        m_filling = std::move(m_spare.front());
        m_spare.pop_front();
    } else {
        m_filling.reserve(block_size);
    }
    lock.unlock();
    m_changed.notify_all();
}

bool BackgroundHashing::finish()
{
    if (!m_threaded)
        return true;
    if (!m_filling.empty())
        hand_over_filling();
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
    (void)m_thread.join();
    m_threaded = false;
    // Read without the mutex: the join has already ordered the worker's writes before this.
    return !m_broken;
}

void BackgroundHashing::hash_blocks()
{
    // A receiver waiting for room must not wait for a thread that has gone.
    try {
        hash_waiting_blocks();
    } catch (...) {
        // Unwinding has already released the loop's own lock, so taking the mutex here can't
        // deadlock.
        std::lock_guard lock(m_mutex);
        m_broken = true;
        m_waiting.clear();
    }
    m_changed.notify_all();
}

void BackgroundHashing::hash_waiting_blocks()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return !m_waiting.empty() || m_closed; });
        // Closing alone doesn't stop the loop while blocks wait, which is how finish() gets
        // everything hashed.
        if (m_dropped || (m_waiting.empty() && m_closed))
            return;
        auto block = std::move(m_waiting.front());
        m_waiting.pop_front();
        // Hashing runs unlocked so that the receiver can queue more blocks meanwhile.
        lock.unlock();
        m_changed.notify_all();
        m_verifier.add(block);
        block.clear();
        lock.lock();
        if (m_spare.size() < most_waiting)
            m_spare.push_back(std::move(block));
    }
}

}
