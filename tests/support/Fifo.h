#pragma once
// FIFOs under media names, and a bounded wait for code that might block in
// open() on one: when the code has not returned by the deadline, the FIFOs
// are opened for writing so that it is released, and the call reports it.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Makes a FIFO at path; false on failure.
bool MakeFifo(const std::string& path);

// Runs code on a thread of its own. True when it returned within deadline;
// otherwise every FIFO of fifos gets a writer (which ends a reader's wait in
// open() and then its read), the thread is joined and the answer is false.
bool ReturnsWithin(std::chrono::milliseconds deadline, const std::vector<std::string>& fifos,
                   const std::function<void()>& code);

// For code that must run on the test's own thread (a Qt event pump): from
// deadline on, until the object goes, the FIFOs get writers every 100 ms, so
// that a reader blocked on one is released; Released() then says so.
class FifoReleaser
{
public:
    FifoReleaser(std::chrono::milliseconds deadline, std::vector<std::string> fifos);
    ~FifoReleaser();
    FifoReleaser(const FifoReleaser&) = delete;
    FifoReleaser& operator=(const FifoReleaser&) = delete;
    bool Released() const;

private:
    struct State;
    std::shared_ptr<State> m_pState;
    std::thread m_thread;
};
