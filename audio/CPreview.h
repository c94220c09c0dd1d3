#pragma once
#include "audio/CMixout.h"
#include "platform/PostMessage.h"

#include <atomic>

// Pre-listening of a message file from the rules editor, on a private mixer
// beside the main one (the same card, opened a second time). The file's end
// is posted to the editor as WMU_PREVIEW_END (wParam 1) until Stop.
// User-interface thread.
class CPreview
{
public:
    CPreview() = default;
    virtual ~CPreview() = default;
    CPreview(const CPreview&) = delete;
    CPreview& operator=(const CPreview&) = delete;

    // Starts the private mixer (when it does not run yet) and plays the file;
    // IsPlaying tells whether it plays.
    void Play(const char* path, HWND notifyWnd);
    // Frees the slot and stops the private mixer, thread included. True.
    bool Stop();
    bool IsPlaying() const { return m_bPlaying; }

    CMixout& GetMixer() { return m_Mixer; }

private:
    CMixout m_Mixer;
    std::atomic<bool> m_bPlaying{false};
};

extern CPreview g_Preview;
