#include "app/index_table.h"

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

void IndexTable::place(Slot slot) {
    std::size_t at = placeOf(slot.hash);
    while (slots_[at].index != Empty) at = at + 1 == slots_.size() ? 0 : at + 1;
    slots_[at] = slot;
}

}  // namespace velmoria
