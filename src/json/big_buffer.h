#pragma once

// A hint for buffers of many megabytes (entry texts of up to 160 MiB and their payloads): first
// touching fresh memory costs one page fault per 4 KiB page, which on some machines (virtual ones
// above all) dominates the whole encode or decode. Huge pages cut the faults 512-fold.

#include <cstddef>

namespace vorlan::json {

// Asks the kernel to back the 2 MiB-aligned interior of [data, data + size) with transparent huge
// pages, best-effort: small buffers and refusals are ignored. Call it before the memory is first
// written. Any thread.
void prefer_huge_pages(void* data, std::size_t size);

}  // namespace vorlan::json
