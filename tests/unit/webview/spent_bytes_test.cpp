/*
 * Checks an input stream that shares ownership of a byte buffer, hands out its contents unchanged
 * and lets pages already read leave memory. The test drains buffers of three sizes, asks the
 * kernel whether an early page is still resident, and follows the buffer's lifetime through a weak
 * pointer.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/GObjectPtr.hpp"
#include "webview/SpentBytesInputStream.hpp"

namespace ltn {
namespace {

// Whether the page holding `address` is in memory.
bool resident(const void* address) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    unsigned char state = 0;
    // mincore rejects an address that is not page-aligned; with 4096-byte pages, 10000 rounds down
    // to 8192.
    void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(address) / page * page);
    return mincore(start, page, &state) == 0 && (state & 1);
}

TEST(SpentBytesInputStream, HandsOnEveryByteAndGivesBackWhatItRead) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{70000}, std::size_t{5} << 20}) {
        auto bytes = std::make_shared<Bytes>(size);
        for (std::size_t i = 0; i < size; ++i) (*bytes)[i] = static_cast<std::uint8_t>(i * 31);
        const Bytes expected = *bytes;
        const std::uint8_t* first = bytes->data() + 8192;
        auto stream = GObjectPtr<GInputStream>::adopt(newSpentBytesInputStream(bytes));
        std::weak_ptr<Bytes> held = bytes;
        // Leaves the stream as the sole owner, so the weak pointer shows the stream's own hold.
        bytes.reset();
        Bytes read;
        std::uint8_t chunk[100003];  // an odd size, so reads end inside pages
        for (;;) {
            const gssize n = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr);
            ASSERT_GE(n, 0);
            if (n == 0) break;
            read.insert(read.end(), chunk, chunk + n);
            // Just the 5 MiB buffer gets here; with full chunks the check starts at the 32nd read,
            // after 3200096 bytes.
            if (size > (1u << 20) && read.size() > (3u << 20)) {
                EXPECT_FALSE(resident(first)) << "read pages stay";
            }
        }
        EXPECT_EQ(read, expected) << size;
        EXPECT_FALSE(held.expired()) << "the stream keeps the bytes";
        stream = {};
        EXPECT_TRUE(held.expired()) << "and lets them go with itself";
    }
}

}  // namespace
}  // namespace ltn
