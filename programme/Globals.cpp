// The continuous programmes' process-wide state.
#include "programme/CAudioLoopFileProgram.h"
#include "programme/ProgrammeControl.h"

std::unique_ptr<CAudioProgram> g_pAudioProgram;
uint8_t g_bAudioProgramStarted = 0;
// Both count from 0 and are atomic, so threads may read and change them without a lock.
std::atomic<uint32_t> g_LoopFileSlot{0};
std::atomic<uint32_t> g_LoopFileSerial{0};
