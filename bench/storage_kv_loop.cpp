// The key-value store without the bridge: sequential writes and reads on a
// UserDefaults file, the reference for the page's key-value figures.
//
//   storage_kv_loop FILE WRITES READS
// prints "BENCH kv_writes_per_s=<n> kv_reads_per_s=<n>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/UserDefaults.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE WRITES READS\n", argv[0]);
        return 2;
    }
    const int writes = std::atoi(argv[2]);
    const int reads = std::atoi(argv[3]);
    if (writes <= 0 || reads <= 0) return 2;
    ltn::UserDefaults store(argv[1]);
    // What the page's setItem stores: the JSON text of its value.
    const ltn::Value payload(
        R"({"theme":"dark","fontSize":14,"recent":["a.txt","b.txt","c.txt"],"flags":{"sync":true,"beta":false}})");

    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    auto start = Clock::now();
    for (int i = 0; i < writes; ++i) {
        if (!store.set("key-" + std::to_string(i), payload)) {
            std::fprintf(stderr, "write %d failed\n", i);
            return 1;
        }
    }
    const double writeSeconds = seconds(Clock::now() - start);
    start = Clock::now();
    for (int i = 0; i < reads; ++i) {
        if (!store.get("key-" + std::to_string(i % writes))) {
            std::fprintf(stderr, "read %d failed\n", i);
            return 1;
        }
    }
    const double readSeconds = seconds(Clock::now() - start);
    std::printf("BENCH kv_writes_per_s=%.1f kv_reads_per_s=%.1f\n", writes / writeSeconds, reads / readSeconds);
    return 0;
}
