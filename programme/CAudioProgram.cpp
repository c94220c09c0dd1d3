#include "programme/CAudioProgram.h"

#include "programme/CAudioLoopFileProgram.h"
#include "programme/CAudioPlaylistProgram.h"

std::atomic<int> CAudioProgram::s_nLive{0};

CAudioProgram::CAudioProgram()
{
    ++s_nLive;
}

CAudioProgram::~CAudioProgram()
{
    --s_nLive;
}

int CAudioProgram::GetLiveCount()
{
    return s_nLive;
}

std::unique_ptr<CAudioProgram> CreateAudioProgram(int type, const char* settingsFile)
{
    switch (type) {
    case kAudioProgramLoopFile:
        return std::make_unique<CAudioLoopFileProgram>(settingsFile);
    case kAudioProgramPlaylist:
        return std::make_unique<CAudioPlaylistProgram>(settingsFile);
    default:
        // The line input (1) and the web radio (2) are not part of this build.
        return nullptr;
    }
}
