#pragma once
#include <cstdint>

// A high-resolution stopwatch; belongs to one thread at a time.
class CPerfCounter
{
public:
    CPerfCounter() = default;
    virtual ~CPerfCounter() = default;

    bool Start();
    // Milliseconds (with fractions) since Start().
    double ElapsedMs() const;

    static int64_t GetFrequency();
    // Whole milliseconds since the counter's origin.
    static double NowMs();

private:
    int64_t m_llStart = 0;
    int64_t m_llFrequency = 0;
};
