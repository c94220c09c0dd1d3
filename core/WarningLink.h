#pragma once

// The operator's warning indicator lives in the user interface; the layers
// below raise a warning through this seam. The interface installs its
// indicator once it exists and removes it before deleting it.
class IWarningSink
{
public:
    virtual ~IWarningSink() = default;
    // Replaces the waiting warning. Called from any thread.
    virtual bool SetText(const char* text) = 0;
};

// UI thread; null removes the indicator. Once this returns no call reaches
// the previous one.
void InstallWarningSink(IWarningSink* sink);
// Any thread: gives the text to the installed indicator; false without one.
bool SetWarningText(const char* text);
