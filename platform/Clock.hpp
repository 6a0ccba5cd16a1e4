#pragma once
// Monotonic time for slices and durations; tests install their own clock.
namespace ltn {

class Clock {
public:
    virtual ~Clock() = default;
    virtual double nowSeconds() const = 0;  // monotonic, arbitrary origin

    // The process-wide clock (steady by default).
    static const Clock& instance();
    static double now() { return instance().nowSeconds(); }
};

// Installs a clock for the life of the object (tests).
class ScopedClock {
public:
    explicit ScopedClock(const Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    const Clock* previous_;
};

}  // namespace ltn
