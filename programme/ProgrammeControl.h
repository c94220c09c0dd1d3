#pragma once
#include "programme/CAudioProgram.h"

#include <cstdint>
#include <memory>

// Starting and stopping the continuous programmes, and making and destroying
// the video output. User-interface thread only.

// The current audio programme, null when none exists. A programme whose
// start failed is kept (its description still shows) until the next stop.
extern std::unique_ptr<CAudioProgram> g_pAudioProgram;
// 1 while the current audio programme runs (its Start answered true).
extern uint8_t g_bAudioProgramStarted;

// Makes the programme of [Musique] MusicSource and starts it; nothing while
// one runs. A type that makes no programme writes "*** Aucun programme
// audio\n" to the history log.
void StartAudioProgramme();
// Stops and deletes the current programme, started or not; clears the flag.
void StopAudioProgramme();

// The video output and its visual programme. CreateVideoOutput makes the
// video manager when [Video] EnableVideo is set and publishes it in
// g_pVideoMngr; DestroyVideoOutput stops the programme, withdraws the pointer
// under the calendar's lock once no generation runs, then closes and deletes
// the manager.
void CreateVideoOutput();
void DestroyVideoOutput();

// Something shown in the video window that the output does not own (the
// operator's manual item): DestroyVideoOutput ends it first. Installed once
// by the user interface; null removes it.
class CVideoOutputUser
{
public:
    virtual ~CVideoOutputUser() = default;
    virtual void OnVideoOutputClosing() = 0;
};
void InstallVideoOutputUser(CVideoOutputUser* user);
void StartVideoProgramme();
void StopVideoProgramme();
// The visual programme's description, false while no video output exists.
bool GetVideoProgrammeDescription(char* out);
