#pragma once
// Scratch storage one layout reuses: a list built afresh for every paragraph
// keeps its capacity from one paragraph to the next instead of allocating
// again. A layout nested inside another's use of it (an inline-block's
// paragraph inside its line's) gets a list of its own.
#include <optional>

namespace vellum::layout::scratch {

// A T lent to one borrower at a time. The borrower gets the kept T as the
// last borrower left it (it clears what it needs), or, while that is out,
// a fresh T of its own; the kept T is back when the loan ends.
template <class T>
class Buffer {
public:
    class Loan {
    public:
        explicit Loan(Buffer& owner) : owner_(owner) {
            if (!owner.lent_) {
                owner.lent_ = true;
                held_ = &owner.value_;
            } else {
                own_.emplace();
                held_ = &*own_;
            }
        }
        ~Loan() {
            if (!own_) owner_.lent_ = false;
        }
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;

        T& operator*() const { return *held_; }
        T* operator->() const { return held_; }
        // Whether this loan holds the kept T (not a fresh one of its own).
        bool kept() const { return !own_; }

    private:
        Buffer& owner_;
        std::optional<T> own_;
        T* held_ = nullptr;
    };

    Loan borrow() { return Loan(*this); }

private:
    T value_{};
    bool lent_ = false;
};

}  // namespace vellum::layout::scratch
