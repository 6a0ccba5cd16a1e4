#pragma once
#include <gio/gio.h>

namespace ltn {

// A stream of `head`'s bytes, then the rest of `rest` (for a file answered
// with its first bytes changed). Takes references of both; the caller owns
// the returned reference.
GInputStream* newPrefixedInputStream(GBytes* head, GInputStream* rest);

}  // namespace ltn
