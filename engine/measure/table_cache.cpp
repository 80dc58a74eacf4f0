/*
 * Shares finished basis tables between analyses and keeps those used most lately within a bound of
 * bytes. A shape's entry is first a claim by one builder and then holds its tables; other callers
 * of Take wait on the condition variable until Offer or Abandon settles the claim. One mutex
 * guards the list, and an atomic pointer names the cache in use.
 */
#include "engine/measure/table_cache.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>

namespace tunelark {

namespace {
std::atomic<TableCache*> installed{nullptr};

std::size_t BytesOf(const SharedTables& tables) {
    std::size_t bytes = 0;
    for (const auto& entries : {tables.cosines, tables.sines}) {
        if (entries) bytes += entries->size() * sizeof(float);
    }
    return bytes;
}
}  // namespace

struct TableCache::State {
    struct Entry {
        TableShape shape;
        SharedTables tables;
        bool building = true;
    };
    std::mutex mutex;
    std::condition_variable built;
    std::list<Entry> entries;  // used most lately first
    std::size_t boundBytes;

    std::list<Entry>::iterator Find(const TableShape& shape) {
        return std::find_if(entries.begin(), entries.end(),
                            [&](const Entry& e) { return e.shape == shape; });
    }

    // Drops the shapes used least lately, beyond the bound; tables an
    // analysis still holds live on with it.
    void KeepWithinBound() {
        // With a bound of 100 and sizes 60, 50, 30 from the front, 60 stays, 50 would make 110 and
        // goes, and 30 stays at 90. Entries being built count 0 bytes and are kept, since their
        // builder still has to settle them.
        std::size_t kept = 0;
        for (auto it = entries.begin(); it != entries.end();) {
            kept += BytesOf(it->tables);
            if (!it->building && kept > boundBytes) {
                kept -= BytesOf(it->tables);
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
    }
};

TableCache::TableCache(std::size_t boundBytes) : state_(std::make_unique<State>()) {
    state_->boundBytes = boundBytes;
}

TableCache::~TableCache() = default;

std::size_t TableCache::boundBytes() const {
    return state_->boundBytes;
}

SharedTables TableCache::Take(const TableShape& shape) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    // Looked up anew after each wait: the lock was free meanwhile, so the entry may be gone, and a
    // wake-up may concern another shape. After an Abandon the first waiter to find no entry
    // becomes the builder. A builder must settle its claim before taking the same shape again, or
    // it waits for itself.
    for (;;) {
        auto it = s.Find(shape);
        if (it == s.entries.end()) {
            s.entries.push_front({shape, {}, true});
            return {};
        }
        if (!it->building) {
            s.entries.splice(s.entries.begin(), s.entries, it);
            return it->tables;
        }
        s.built.wait(lock);
    }
}

void TableCache::Offer(const TableShape& shape, const SharedTables& tables) {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.Find(shape);
        if (it != s.entries.end()) {
            if (BytesOf(tables) > s.boundBytes) {
                s.entries.erase(it);  // larger than the whole cache: not kept
            } else {
                it->tables = tables;
                it->building = false;
                s.entries.splice(s.entries.begin(), s.entries, it);
                s.KeepWithinBound();
            }
        }
    }
    // Waiters for different shapes share this condition, so all are woken and check for
    // themselves.
    s.built.notify_all();
}

void TableCache::Abandon(const TableShape& shape) {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.Find(shape);
        // Only an open claim is removed; tables already offered stay.
        if (it != s.entries.end() && it->building) s.entries.erase(it);
    }
    s.built.notify_all();
}

TableCache* InstalledTableCache() {
    return installed.load(std::memory_order_acquire);
}

ScopedTableCache::ScopedTableCache(std::size_t boundBytes)
    : cache_(boundBytes), previous_(installed.exchange(&cache_, std::memory_order_acq_rel)) {}

// Puts back the cache that was installed before, so scopes can nest but must end in reverse order.
// Users hold a plain pointer and must be done with the cache by then.
ScopedTableCache::~ScopedTableCache() {
    installed.store(previous_, std::memory_order_release);
}

}  // namespace tunelark
