#pragma once
// A small insert-only hash table for the hot lookups of one pass: containers
// already converted, texts already shaped, styles already made, names
// already numbered.
//
// The caller hashes and compares: every call takes the value's 64-bit hash,
// and `find` a predicate over stored values. A slot keeps the hash's low
// 32 bits beside its value, so a probe compares those bits first and calls
// the predicate only on a likely match, and growing moves values without
// hashing anything again. The slots are one power-of-two array, probed
// linearly and kept at most half full (one or two probes a lookup, no node
// allocated per entry). Nothing is ever removed.
//
// The low half of the hash picks the first slot and is what probes compare,
// so it must be well mixed: a 64-bit product with its high half folded into
// the low one (h ^ h >> 32) is; a bare pointer or count is not.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace vellum::hash_table {

// `Value` is default-constructible (free slots hold one) and movable.
template <class Value>
class HashTable {
public:
    HashTable() = default;
    HashTable(HashTable&& other) noexcept
        : slots_(std::move(other.slots_)),
          mask_(std::exchange(other.mask_, 0)),
          count_(std::exchange(other.count_, 0)) {}
    HashTable& operator=(HashTable&& other) noexcept {
        slots_ = std::move(other.slots_);
        mask_ = std::exchange(other.mask_, 0);
        count_ = std::exchange(other.count_, 0);
        return *this;
    }
    // Out of line, as growing is: neither is hot, and inlined they enlarge
    // the hot functions that own a table.
    [[gnu::noinline]] ~HashTable() {}

    // The first stored value of hash `hash` that `same(value)` accepts, or
    // null. Valid until the next insert.
    template <class Same>
    const Value* find(std::uint64_t hash, Same&& same) const {
        if (!slots_) return nullptr;
        const std::uint32_t tag = tag_of(hash);
        for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.tag == FREE) return nullptr;
            if (slot.tag == tag && same(slot.value)) return &slot.value;
        }
    }
    template <class Same>
    Value* find(std::uint64_t hash, Same&& same) {
        return const_cast<Value*>(std::as_const(*this).find(hash, std::forward<Same>(same)));
    }

    // Stores `value` under `hash`, where `find` found no equal value; returns
    // it in its slot (valid until the next insert).
    Value& insert(std::uint64_t hash, Value value) {
        if (2 * (count_ + 1) > mask_ + 1) grow();
        ++count_;
        return place(tag_of(hash), std::move(value));
    }

    std::size_t size() const { return count_; }

private:
    static constexpr std::uint32_t FREE = 0;
    static constexpr std::uint32_t TAKEN = 0x80000000u;
    static constexpr std::size_t FIRST_SIZE = 16;

    struct Slot {
        std::uint32_t tag = FREE;
        Value value{};
    };

    // The hash's low half with its top bit set, so never FREE. The first
    // slot is the tag's low bits, which that bit never reaches (the table
    // stays below 2^31 slots).
    static std::uint32_t tag_of(std::uint64_t hash) {
        return static_cast<std::uint32_t>(hash) | TAKEN;
    }

    Value& place(std::uint32_t tag, Value&& value) {
        std::size_t i = tag & mask_;
        while (slots_[i].tag != FREE) i = (i + 1) & mask_;
        slots_[i].tag = tag;
        slots_[i].value = std::move(value);
        return slots_[i].value;
    }

    [[gnu::noinline]] void grow() {
        const std::size_t old_size = slots_ ? mask_ + 1 : 0;
        const std::unique_ptr<Slot[]> old = std::move(slots_);
        const std::size_t size = old_size == 0 ? FIRST_SIZE : 2 * old_size;
        slots_ = std::make_unique<Slot[]>(size);
        mask_ = size - 1;
        for (std::size_t i = 0; i < old_size; ++i) {
            if (old[i].tag != FREE) place(old[i].tag, std::move(old[i].value));
        }
    }

    std::unique_ptr<Slot[]> slots_;  // none until the first insert
    std::size_t mask_ = 0;           // the number of slots less one
    std::size_t count_ = 0;
};

}  // namespace vellum::hash_table
