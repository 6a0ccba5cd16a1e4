#include "SpentBytesInputStream.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

struct LtnSpentBytesInputStream {
    GInputStream parent;
    std::shared_ptr<const ltn::Bytes>* bytes;
    gsize offset;
    gsize released;  // bytes from the start already given back
};

struct LtnSpentBytesInputStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(LtnSpentBytesInputStream, ltn_spent_bytes_input_stream, G_TYPE_INPUT_STREAM)

namespace {

// Only buffers this large are worth it (and they have pages of their own).
constexpr gsize kReleaseFrom = 1 << 20;

LtnSpentBytesInputStream* self(GInputStream* s) { return reinterpret_cast<LtnSpentBytesInputStream*>(s); }

// Gives back the whole pages below `offset` that were not given back yet.
void releaseRead(LtnSpentBytesInputStream* s) {
    const ltn::Bytes& bytes = **s->bytes;
    if (bytes.size() < kReleaseFrom) return;
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t from = (start + s->released + page - 1) / page * page;
    const std::uintptr_t to = (start + s->offset) / page * page;
    if (to <= from || to - from < kReleaseFrom / 4) return;
    // The entry left the store when it was taken: these bytes are read once.
    madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    s->released = to - start;
}

gssize spentRead(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError**) {
    LtnSpentBytesInputStream* s = self(stream);
    const ltn::Bytes& bytes = **s->bytes;
    const gsize n = std::min<gsize>(count, bytes.size() - s->offset);
    if (n == 0) return 0;
    std::memcpy(buffer, bytes.data() + s->offset, n);
    s->offset += n;
    releaseRead(s);
    return static_cast<gssize>(n);
}

void spentFinalize(GObject* object) {
    auto* s = self(G_INPUT_STREAM(object));
    delete s->bytes;
    s->bytes = nullptr;
    G_OBJECT_CLASS(ltn_spent_bytes_input_stream_parent_class)->finalize(object);
}

}  // namespace

static void ltn_spent_bytes_input_stream_class_init(LtnSpentBytesInputStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = spentFinalize;
    klass->parent_class.read_fn = spentRead;
}

static void ltn_spent_bytes_input_stream_init(LtnSpentBytesInputStream* s) {
    s->bytes = nullptr;
    s->offset = 0;
    s->released = 0;
}

namespace ltn {

GInputStream* newSpentBytesInputStream(std::shared_ptr<const Bytes> bytes) {
    auto* s = static_cast<LtnSpentBytesInputStream*>(g_object_new(ltn_spent_bytes_input_stream_get_type(), nullptr));
    s->bytes = new std::shared_ptr<const Bytes>(std::move(bytes));
    return G_INPUT_STREAM(s);
}

}  // namespace ltn
