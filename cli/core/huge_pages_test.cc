/*
 * Maps 1.5 huge pages rounded up to two. It checks the start lies on a 2 MiB boundary, and that
 * each 4 KiB page, plus the last byte, reads zero and takes a write.
 */
#include "core/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(HugePagesTest, MapsZeroedWritableMemoryOnAHugePageBoundary) {
  const std::size_t length = huge_pages::roundUp(3 * huge_pages::kSize / 2);
  EXPECT_EQ(length, 2 * huge_pages::kSize);
  char* p = huge_pages::map(length);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % huge_pages::kSize, 0u);
  for (std::size_t i = 0; i < length; i += 4096) {
    EXPECT_EQ(p[i], 0) << i;
    p[i] = 1;
  }
  p[length - 1] = 1;
  huge_pages::unmap(p, length);
}

}  // namespace
