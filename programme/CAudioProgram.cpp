/*
 * Turns a programme type number into the matching object, whose constructor is handed the settings
 * file, and keeps the count of live objects in the base class's constructor and destructor.
 */
#include "programme/CAudioProgram.h"

#include "programme/CAudioLigneProgram.h"
#include "programme/CAudioLoopFileProgram.h"
#include "programme/CAudioPlaylistProgram.h"
#include "programme/CWebradioProgram.h"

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
    case kAudioProgramLine:
        return std::make_unique<CAudioLigneProgram>(settingsFile);
    case kAudioProgramWebradio:
        return std::make_unique<CWebradioProgram>(settingsFile);
    case kAudioProgramLoopFile:
        return std::make_unique<CAudioLoopFileProgram>(settingsFile);
    case kAudioProgramPlaylist:
        return std::make_unique<CAudioPlaylistProgram>(settingsFile);
    // Type 0 and numbers outside 1 to 4 give null, which StartAudioProgramme logs instead of
    // starting.
    default:
        return nullptr;
    }
}
