/*
 * map reserves `length` plus one huge page. It unmaps the bytes before the first 2 MiB boundary
 * and whatever lies past `length`, leaving exactly `length` aligned bytes.
 */
#include "core/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace huge_pages {

char* map(std::size_t length) {
  // Mapped a huge page longer than asked, then trimmed to the boundary.
  void* raw = ::mmap(nullptr, length + kSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto* start = static_cast<char*>(raw);
  const auto at = reinterpret_cast<std::uintptr_t>(start);
  // Example: a start 0x1000 past a boundary gives lead = kSize - 0x1000, and the tail trimmed is
  // then 0x1000. A lead of 0 trims the whole spare page from the end.
  const std::size_t lead = roundUp(at) - at;
  if (lead > 0) ::munmap(start, lead);
  ::munmap(start + lead + length, kSize - lead);
  char* aligned = start + lead;
  ::madvise(aligned, length, MADV_HUGEPAGE);
  return aligned;
}

void unmap(char* start, std::size_t length) { ::munmap(start, length); }

}  // namespace huge_pages
