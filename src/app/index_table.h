#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmoria {

// A hash table of indexes, open addressing in one block: eight bytes a slot where a node
// container takes about seventy an element, and sized ahead, so that a run's bookkeeping stays
// small however many photos the folder holds, and is not strewn among the pictures' memory.
// What an index stands for, and whether it is the one looked for, is for its owner to say.
class IndexTable {
  public:
    // Room for `expected` indexes without growing.
    explicit IndexTable(std::size_t expected = 0) { reserve(expected); }

    // Calls visit(index) for each index stored with this hash (and any whose hash mixes to the
    // same 32 bits), until one call returns true; whether one did.
    template <typename Visit>
    bool any(std::uint64_t hash, Visit visit) const {
        if (slots_.empty()) return false;
        const std::uint32_t stored = mixed(hash);
        for (std::size_t at = placeOf(stored);; at = at + 1 == slots_.size() ? 0 : at + 1) {
            const Slot& slot = slots_[at];
            if (slot.index == Empty) return false;
            if (slot.hash == stored && visit(slot.index)) return true;
        }
    }

    // Every index stored with this hash (and any whose hash mixes to the same 32 bits).
    std::vector<std::uint32_t> all(std::uint64_t hash) const {
        std::vector<std::uint32_t> found;
        any(hash, [&found](std::uint32_t index) {
            found.push_back(index);
            return false;
        });
        return found;
    }

    // The longest run of used slots, which bounds what one search walks: a few dozen at most
    // where the hashes spread, however alike they are.
    std::size_t longestRun() const;

    // Any index but 0xFFFFFFFF.
    void insert(std::uint64_t hash, std::uint32_t index);

  private:
    struct Slot {
        std::uint32_t hash;  // mixed, which also places the slot
        std::uint32_t index;
    };
    static constexpr std::uint32_t Empty = 0xFFFFFFFF;

    // The 32 bits kept of a hash: its 64 folded by a multiplication, so that hashes that differ
    // in a few bits alone (FNV-1a's low half of names that differ in their last letter) spread
    // over the table rather than fill one run of slots that every search then walks.
    static std::uint32_t mixed(std::uint64_t hash) {
        return static_cast<std::uint32_t>((hash * 0x9E3779B97F4A7C15ull) >> 32);
    }
    // The slot a mixed hash starts from: scaled to the slots, so that their number need not be
    // a power of two and the table takes no more than its use needs.
    std::size_t placeOf(std::uint32_t stored) const {
        return static_cast<std::size_t>((std::uint64_t{stored} * slots_.size()) >> 32);
    }
    void reserve(std::size_t expected);
    void place(Slot slot);

    std::vector<Slot> slots_;  // at most three in four used, so that a search ends soon
    std::size_t used_ = 0;
};

}  // namespace velmoria
