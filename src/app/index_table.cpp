#include "app/index_table.h"

#include <algorithm>

namespace velmoria {

void IndexTable::insert(std::uint64_t hash, std::uint32_t index) {
    // Where full, room for as many again: inserting one by one costs little.
    if ((used_ + 1) * 4 > slots_.size() * 3) reserve(2 * used_ + 1);
    place({mixed(hash), index});
    ++used_;
}

void IndexTable::reserve(std::size_t expected) {
    if (expected * 4 <= slots_.size() * 3) return;  // at most three in four used
    std::vector<Slot> old(expected * 4 / 3 + 1, Slot{0, Empty});
    old.swap(slots_);
    for (const Slot& slot : old) {
        if (slot.index != Empty) place(slot);
    }
}

std::size_t IndexTable::longestRun() const {
    std::size_t longest = 0;
    std::size_t run = 0;
    // Twice round, so that a run through the end and on from the start counts whole.
    for (std::size_t at = 0; at < 2 * slots_.size(); ++at) {
        run = slots_[at % slots_.size()].index == Empty ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return std::min(longest, used_);
}

void IndexTable::place(Slot slot) {
    std::size_t at = placeOf(slot.hash);
    while (slots_[at].index != Empty) at = at + 1 == slots_.size() ? 0 : at + 1;
    slots_[at] = slot;
}

}  // namespace velmoria
