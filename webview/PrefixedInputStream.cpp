/*
 * Implements a GInputStream that hands out a block of bytes in memory and then continues with
 * another stream. Reads drain head first, with offset marking how far they have got, and then pass
 * straight to rest. It has no seeking, so the bytes go by once, in order.
 */
#include "PrefixedInputStream.hpp"

#include <algorithm>
#include <cstring>

struct LtnPrefixedInputStream {
    // Must stay the first member: GObject treats a pointer to this struct as a pointer to its
    // parent.
    GInputStream parent;
    GBytes* head;
    gsize offset;  // into head
    GInputStream* rest;
};

struct LtnPrefixedInputStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(LtnPrefixedInputStream, ltn_prefixed_input_stream, G_TYPE_INPUT_STREAM)

namespace {

LtnPrefixedInputStream* self(GInputStream* s) { return reinterpret_cast<LtnPrefixedInputStream*>(s); }

gssize prefixedRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    LtnPrefixedInputStream* s = self(stream);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(s->head, &size));
    if (s->offset < size) {
        // A read does not span the seam. With 4 bytes of head left and a count of 10 it returns 4,
        // and the next call reads from rest; short reads are normal for a GInputStream.
        const gsize n = std::min(count, size - s->offset);
        std::memcpy(buffer, data + s->offset, n);
        s->offset += n;
        return static_cast<gssize>(n);
    }
    // End of stream (0) and errors (-1) of rest are passed on unchanged.
    return g_input_stream_read(s->rest, buffer, count, cancellable, error);
}

gboolean prefixedClose(GInputStream* stream, GCancellable* cancellable, GError** error) {
    return g_input_stream_close(self(stream)->rest, cancellable, error);
}

void prefixedFinalize(GObject* object) {
    LtnPrefixedInputStream* s = self(G_INPUT_STREAM(object));
    // The g_clear calls skip null, so an object whose fields were not yet set can be finalized
    // too.
    g_clear_pointer(&s->head, g_bytes_unref);
    g_clear_object(&s->rest);
    G_OBJECT_CLASS(ltn_prefixed_input_stream_parent_class)->finalize(object);
}

}  // namespace

static void ltn_prefixed_input_stream_class_init(LtnPrefixedInputStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = prefixedFinalize;
    klass->parent_class.read_fn = prefixedRead;
    klass->parent_class.close_fn = prefixedClose;
}

static void ltn_prefixed_input_stream_init(LtnPrefixedInputStream* s) {
    s->head = nullptr;
    s->offset = 0;
    s->rest = nullptr;
}

namespace ltn {

GInputStream* newPrefixedInputStream(GBytes* head, GInputStream* rest) {
    auto* s = static_cast<LtnPrefixedInputStream*>(g_object_new(ltn_prefixed_input_stream_get_type(), nullptr));
    s->head = g_bytes_ref(head);
    s->rest = G_INPUT_STREAM(g_object_ref(rest));
    return G_INPUT_STREAM(s);
}

}  // namespace ltn
