#pragma once
#include <gio/gio.h>

#include <cstdint>

namespace ltn {

// A stream that ends after `limit` bytes of `base` (for byte-range answers).
// Takes a reference of `base`; the caller owns the returned reference.
GInputStream* newLimitedInputStream(GInputStream* base, std::uint64_t limit);

}  // namespace ltn
