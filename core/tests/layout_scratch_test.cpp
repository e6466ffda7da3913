// Scratch buffers: one borrower at a time gets the kept storage.
#include <gtest/gtest.h>

#include <vector>

#include "layout/scratch.hpp"

using namespace vellum;

TEST(Scratch, OneBorrowerAtATimeKeepsTheStorage) {
    layout::scratch::Buffer<std::vector<int>> buffer;
    const int* storage = nullptr;
    {
        const auto outer = buffer.borrow();
        EXPECT_TRUE(outer.kept());
        outer->assign(100, 1);
        storage = outer->data();
        {
            // A borrower inside the first one's use gets a list of its own.
            const auto inner = buffer.borrow();
            EXPECT_FALSE(inner.kept());
            EXPECT_TRUE(inner->empty());
            inner->push_back(2);
        }
        EXPECT_EQ(outer->size(), 100u);
        EXPECT_EQ(outer->front(), 1);
    }
    // The next borrower gets the kept list as it was left, its storage too.
    const auto next = buffer.borrow();
    EXPECT_TRUE(next.kept());
    EXPECT_EQ(next->size(), 100u);
    next->clear();
    next->resize(50);
    EXPECT_EQ(next->data(), storage);
}
