/*
 * Wraps another input stream and reports its end after a set number of bytes, even if the other
 * stream holds more. Reads draw on the wrapped stream and lower the remaining count, and closing
 * the wrapper closes the wrapped stream too.
 */
#include "LimitedInputStream.hpp"

#include <algorithm>

struct LtnLimitedInputStream {
    GInputStream parent;
    GInputStream* base;
    guint64 remaining;
};

struct LtnLimitedInputStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(LtnLimitedInputStream, ltn_limited_input_stream, G_TYPE_INPUT_STREAM)

namespace {

LtnLimitedInputStream* self(GInputStream* s) { return reinterpret_cast<LtnLimitedInputStream*>(s); }

gssize limitedRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    LtnLimitedInputStream* s = self(stream);
    const gsize wanted = static_cast<gsize>(std::min<guint64>(count, s->remaining));
    // With 10 bytes remaining, a request for 4096 asks for 10; the next returns 0, which
    // GInputStream readers take as the end.
    if (wanted == 0) return 0;
    const gssize n = g_input_stream_read(s->base, buffer, wanted, cancellable, error);
    // Only bytes delivered count, so an error (-1) or an early end leaves the allowance unchanged.
    if (n > 0) s->remaining -= static_cast<guint64>(n);
    return n;
}

gboolean limitedClose(GInputStream* stream, GCancellable* cancellable, GError** error) {
    return g_input_stream_close(self(stream)->base, cancellable, error);
}

void limitedFinalize(GObject* object) {
    // GInputStream closes an open stream during dispose, which still needs base, so the reference
    // is dropped only here.
    g_clear_object(&self(G_INPUT_STREAM(object))->base);
    G_OBJECT_CLASS(ltn_limited_input_stream_parent_class)->finalize(object);
}

}  // namespace

static void ltn_limited_input_stream_class_init(LtnLimitedInputStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = limitedFinalize;
    klass->parent_class.read_fn = limitedRead;
    klass->parent_class.close_fn = limitedClose;
}

static void ltn_limited_input_stream_init(LtnLimitedInputStream* s) {
    s->base = nullptr;
    s->remaining = 0;
}

namespace ltn {

GInputStream* newLimitedInputStream(GInputStream* base, std::uint64_t limit) {
    auto* s = static_cast<LtnLimitedInputStream*>(g_object_new(ltn_limited_input_stream_get_type(), nullptr));
    // Takes a reference of its own; the caller keeps theirs.
    s->base = G_INPUT_STREAM(g_object_ref(base));
    s->remaining = limit;
    return G_INPUT_STREAM(s);
}

}  // namespace ltn
