#pragma once
// A stream over bytes that nobody reads again (a byte reference, taken):
// the pages it has handed on go back to the system as it goes, so a large
// result is not held twice while WebKit copies it on.
#include <gio/gio.h>

#include <memory>

#include "platform/Value.hpp"

namespace ltn {

// The caller owns the returned reference; the stream keeps `bytes` alive.
GInputStream* newSpentBytesInputStream(std::shared_ptr<const Bytes> bytes);

}  // namespace ltn
