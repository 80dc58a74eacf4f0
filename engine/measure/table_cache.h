// Basis tables kept for the next analysis of the same shape (sample rate,
// window length, notes), so a batch of many files builds each shape's tables
// once. A process has no cache unless one is installed (a batch installs one
// for its run); then the fast measuring takes its tables from it, or builds
// them and leaves them there. Several threads may use it at once: an analysis
// that needs a shape another one is building waits for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/measure/basis_table.h"

namespace tunelark {

struct TableShape {
    std::int32_t sampleRate = 0;
    std::int32_t windowLength = 0;
    int firstNote = 0;
    int lastNote = -1;
    bool operator==(const TableShape&) const = default;
};

struct SharedTables {
    std::shared_ptr<BasisTable::Entries> cosines, sines;
};

class TableCache {
  public:
    // Keeps at most boundBytes of tables (both of a shape together) that no
    // analysis uses any more; tables in use stay alive with their analyses
    // whatever the bound. Shapes used least lately go first.
    explicit TableCache(std::size_t boundBytes);
    ~TableCache();
    TableCache(const TableCache&) = delete;
    TableCache& operator=(const TableCache&) = delete;

    // The tables of this shape from the cache, waiting while another thread
    // builds them; or, when nobody has them, empty tables and the duty to
    // build them and Offer (or Abandon) them.
    SharedTables Take(const TableShape& shape);
    // The filled tables of a shape this thread was given to build.
    void Offer(const TableShape& shape, const SharedTables& tables);
    // The tables could not be built: the waiting threads build their own.
    void Abandon(const TableShape& shape);

    std::size_t boundBytes() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The cache of the process, or nullptr.
TableCache* InstalledTableCache();

// Installs a cache for the whole process while it lives (a batch's run).
class ScopedTableCache {
  public:
    explicit ScopedTableCache(std::size_t boundBytes);
    ~ScopedTableCache();
    ScopedTableCache(const ScopedTableCache&) = delete;
    ScopedTableCache& operator=(const ScopedTableCache&) = delete;

  private:
    TableCache cache_;
    TableCache* previous_;
};

}  // namespace tunelark
