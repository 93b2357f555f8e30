#pragma once

#include <cstddef>

// Memory of megabytes taken in 2 MiB pages where the system offers them.
// Touching megabytes one 4 KiB page at a time costs a page fault each,
// several microseconds apiece on a virtual machine (a trip through the
// hypervisor): more than reading or writing the bytes themselves.
namespace huge_pages {

inline constexpr std::size_t kSize = 2 * 1024 * 1024;

// `n` rounded up to a whole number of huge pages.
inline std::size_t roundUp(std::size_t n) { return (n + kSize - 1) / kSize * kSize; }

// A private anonymous mapping of `length` bytes (a multiple of kSize) that
// starts on a huge-page boundary and asks for huge pages; nullptr when the
// system has no address space to give. Where huge pages are off the advice
// does nothing and the mapping works as any other. Its pages are zero.
char* map(std::size_t length);

// Gives back a mapping from map.
void unmap(char* start, std::size_t length);

}  // namespace huge_pages
