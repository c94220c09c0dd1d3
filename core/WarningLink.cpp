/*
 * Forwards warning texts to the one installed sink.
 */
#include "core/WarningLink.h"

#include <mutex>

namespace {
std::mutex s_warningLock;
IWarningSink* s_pWarningSink = nullptr; // guarded by s_warningLock
} // namespace

void InstallWarningSink(IWarningSink* sink)
{
    std::scoped_lock lock(s_warningLock);
    s_pWarningSink = sink;
}

bool SetWarningText(const char* text)
{
    std::scoped_lock lock(s_warningLock);
    if (!s_pWarningSink) {
        return false;
    }
    // The lock is held through SetText, so InstallWarningSink waits until a running call ends.
    return s_pWarningSink->SetText(text);
}
