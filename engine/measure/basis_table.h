// One basis table (the cosines or the sines of an analysis): entries of its
// own, which the analysis that made them fills, or entries shared read-only
// with other analyses of the same shape (see table_cache.h). Copying a
// BasisTable shares its entries. Used from the analysing thread.
#pragma once

#include <cstddef>
#include <memory>

#include "engine/measure/bulk_storage.h"
#include "platform/allocation.h"

namespace tunelark {

class BasisTable {
  public:
    using Entries = BulkVector<float>;

    bool empty() const { return size() == 0; }
    std::size_t size() const { return entries_ ? entries_->size() : 0; }
    const float* data() const { return entries_ ? entries_->data() : nullptr; }
    // For filling: only the analysis that made the entries writes them, before
    // they are shared.
    float* data() { return entries_ ? entries_->data() : nullptr; }
    float operator[](std::size_t i) const { return (*entries_)[i]; }
    float back() const { return entries_->back(); }

    // Room for n unset entries of its own; false (and empty) when the site is
    // made to fail or the memory is refused.
    bool TryResize(std::size_t n, AllocationSite site) {
        auto entries = std::make_shared<Entries>();
        if (!tunelark::TryResize(*entries, n, site)) {
            Release();
            return false;
        }
        entries_ = std::move(entries);
        return true;
    }
    void Release() { entries_.reset(); }

    // The entries, to share with another analysis.
    const std::shared_ptr<Entries>& Shared() const { return entries_; }
    void Share(std::shared_ptr<Entries> entries) { entries_ = std::move(entries); }

  private:
    std::shared_ptr<Entries> entries_;
};

}  // namespace tunelark
