#pragma once
#include "audio/CMedia.h"
#include "audio/CWaveOut.h"
#include "platform/Paths.h"
#include "platform/PostMessage.h"
#include "platform/Sync.h"
#include "platform/WaveFormat.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CByteStream;

// The main mixer's two groups: the music, lowered around messages, and the
// messages themselves.
inline constexpr char kMusicGroup[] = "MUSIQUE";
inline constexpr char kMessageGroup[] = "MESSAGE";

// End-of-play notifications a slot can post (wParam = slot 1..10, lParam =
// the mixer's device index).
constexpr unsigned WMU_PREVIEW_END = 1025;
constexpr unsigned WMU_TEST_SOUND_END = 1026;

constexpr int kMixSlots = 10;
constexpr int kMixGroups = 3;

// A slot number with the serial of the sound a Play put there: what an owner
// keeps to act later on its own sound only (the ...IfSerial calls). Slot 0 or
// serial 0 names no sound.
struct MixSlotRef
{
    int slot = 0;
    uint32_t serial = 0;
    explicit operator bool() const { return slot != 0 && serial != 0; }
};

// How PlayInGroup plays a sound. In a group, the group's level (or its duck
// level while it is lowered) is the sound's gain and levelDb is not used.
struct PlayOptions
{
    const char* group = nullptr;
    float levelDb = 0.0f; // without a group
    bool loop = false;
    uint32_t fadeInMs = 0;
    uint32_t fadeOutMs = 0;
    HWND notifyWnd = kNoWindow;
    unsigned notifyMsg = 0;
    // False: neither the play nor a source that cannot be opened is traced
    // (a retry whose caller traces its run of failures itself).
    bool traced = true;
};

// One play slot. A slot is free while it has no source.
struct MixSlot
{
    std::unique_ptr<CMedia> pSource; // owned; replaced only under both locks
    // Which sound fills the slot: a new value at every Play that fills it,
    // never 0 while filled, 0 once freed. Written under both locks, so it may
    // be read under either.
    uint32_t dwSerial = 0;
    char szName[kMaxPath] = {}; // as given to Play (a live token's bytes whole)
    PCMWAVEFORMAT SourceFormat{};
    bool bActive = false;   // takes part in mixing
    bool bStopping = false; // StopWithFade: no more looping, fading out
    char szGroup[22] = {};
    uint64_t qwStartTimeMs = 0; // output clock time of the turn's first sample
    uint32_t dwLengthMs = 0;    // the source's length, refreshed by GetSlotTimes
    int32_t nStartMs = 0;
    int32_t nEndMs = 0;
    bool bLoop = false;
    uint32_t dwFadeInSamples = 0;
    uint32_t dwFadeOutSamples = 0;
    float fGain = 1.0f;
    float fSavedGain = 1.0f; // the gain to return to after a duck
    // Gain ramp: over play positions [first, last] the gain runs from
    // fRampStart at first with slope fRampSlope per frame, then the gain field.
    uint64_t qwRampFirst = 0;
    uint64_t qwRampLast = 0;
    float fRampSlope = 0.0f;
    float fRampStart = 1.0f;
    // Play position: frames of the current turn mixed so far. Fades and
    // ramps run on it, so buffers mixed ahead of the card continue one
    // another instead of each starting at the output clock's position.
    uint64_t qwFramesMixed = 0;
    HWND hNotifyWnd = kNoWindow;
    unsigned nNotifyMsg = 0;
};

struct MixGroup
{
    char szName[20] = {}; // empty: free
    bool bDucked = false;
    float fLevelDb = 0.0f;
    float fDuckLevelDb = 0.0f;
};

// The software mixer: up to ten sources mixed in floating point into one wave
// output, with levels, fades, gain ramps, looping and named groups. Its own
// mixing thread keeps the output supplied.
//
// Every public operation takes m_cs (recursive) unless it says otherwise and
// may be called from any thread. Lock order: calendar, mixer, output, a
// source's own lock.
class CMixout
{
public:
    CMixout();
    virtual ~CMixout(); // stops a mixer still started
    CMixout(const CMixout&) = delete;
    CMixout& operator=(const CMixout&) = delete;

    // Starts the mixing thread; the output opens at the first Play. Does
    // nothing (true) while the thread already runs.
    bool Start(int deviceIndex, int bufferCount, int msPerBuffer, uint32_t maxPlayMs);
    // Closes the output and ends the thread. Slots are not freed (StopAll).
    void Stop();
    bool IsStarted() const;

    bool AddGroup(const char* name, float levelDb, float duckLevelDb);
    MixGroup* FindGroup(const char* name);
    bool SetGroupLevel(const char* name, float levelDb);
    bool SetGroupDuckLevel(const char* name, float levelDb);
    bool SetGroupDucked(const char* name, bool ducked);

    bool SetSlotGain(int slot, float levelDb);
    bool SetSlotSavedGain(int slot, float levelDb);
    // A linear ramp from the gain heard now: mode 1 ducks to levelDb, any
    // other mode returns to the saved gain.
    bool FadeSlot(int slot, uint32_t ms, float levelDb, int mode);
    bool FadeAll(uint32_t ms, float levelDb, int mode);

    // Slot 1..10, or 0 on failure. mode 1 frees every slot first. serial,
    // when given, receives the filled slot's serial (0 on failure). The
    // source is opened (file checked, first frame decoded, stream connected)
    // before the mixer's lock is taken, then installed under it: a slow open
    // holds up only the caller.
    int Play(const char* name, int mode, int32_t startMs, int32_t endMs, uint32_t fadeInMs,
             uint32_t fadeOutMs, float levelDb, bool loop, HWND notifyWnd, unsigned notifyMsg,
             const char* group, uint32_t* serial = nullptr, bool traced = true);
    // The whole sound from its start, added to what plays (Play's mode 2).
    // A null ref on failure.
    MixSlotRef PlayInGroup(const char* name, const PlayOptions& options);
    void FreeSlot(int slot);
    void StopAll();
    bool StopWithFade(int slot, uint32_t fadeMs);
    // Play time against the output clock; false (and zeros) when it cannot
    // be had, which owners take as the end of the slot.
    bool GetSlotTimes(int slot, uint32_t* elapsedMs, uint32_t* remainingMs);

    // A slot number is taken again by the next Play once its sound is freed
    // (StopAll frees sounds behind their owners' backs). An owner that keeps
    // a slot number across time keeps the serial of its Play with it and
    // uses the variants below, which act only while the slot still holds
    // that sound: a changed serial means the owner's sound has ended and is
    // gone. Serial 0 never matches.
    //
    // The serial of the sound in the slot, 0 for a free slot or a bad number.
    uint32_t GetSlotSerial(int slot);
    // FreeSlot when the slot still holds that sound; true when it did.
    bool FreeSlotIfSerial(MixSlotRef ref);
    bool StopWithFadeIfSerial(MixSlotRef ref, uint32_t fadeMs);
    // GetSlotTimes, false (and zeros) when the slot holds another sound.
    bool GetSlotTimesIfSerial(MixSlotRef ref, uint32_t* elapsedMs, uint32_t* remainingMs);
    // Levels in dB of the last mixed buffer, one per output channel up to
    // count. Reads what the last mixing pass published; takes no lock.
    bool GetLevels(float* levels, float* peaks, int count);
    bool GetFormat(int which, PCMWAVEFORMAT* out);
    // The byte stream of an http MPEG source in the slot, or null.
    CByteStream* GetSlotStream(int slot);
    // Calls fn with that byte stream while the slot still holds the sound
    // of ref; true when it did. The source cannot be closed and deleted
    // meanwhile (fn runs under m_csSources, not m_cs). fn may stop the
    // stream; it must not call the mixer.
    bool WithSlotStreamIfSerial(MixSlotRef ref, const std::function<void(CByteStream*)>& fn);
    // Whether a slot takes part in mixing. Reads what the mixer last
    // published; takes no lock.
    bool IsPlaying();

    // Mixes every active slot into buffer in the output format; bytes to
    // queue, 0 when no slot delivered data. Caller holds m_cs.
    uint32_t Mix(char* buffer, uint32_t bytes);

    int GetDeviceIndex() const { return m_nDeviceIndex; }
    bool IsOutputOpen();

private:
    // The steps of a Play.
    // Creates and opens the source, lock not held; null (traced) when it
    // cannot be played.
    std::unique_ptr<CMedia> OpenSource(const char* name, int32_t startMs, int32_t endMs,
                                       PCMWAVEFORMAT* format, bool traced);
    // Installs the opened source in a free slot; its index, or -1 (traced)
    // when no slot is free or its rate does not fit the output. m_cs held.
    int TakeSlot(std::unique_ptr<CMedia> source, const char* name, const PCMWAVEFORMAT& format,
                 bool* outputOpen);
    // The slot's gain: its group's level (or duck level), else levelDb.
    void ApplyGroupGain(MixSlot& slot, const char* group, float levelDb);
    // Opens the output in the source's format when closed and queues the
    // first buffers; false (traced) when the output cannot open. m_cs held.
    bool StartOutput(MixSlot& slot, bool outputOpen, uint64_t position);
    // Publishes the playing flag and the levels for the lock-free readers.
    void PublishState();

    void MixThread();
    // One cycle of the mixing thread, with m_cs held: release, refill,
    // restart after an underrun, or close an idle output.
    void ServiceOutput();
    // No active slot plays a live source (caller holds m_cs).
    bool OnlyFilesPlay() const;
    void CloseIdleOutput();
    bool FillBuffers(bool* wroteAny);
    bool OpenOutput(const PCMWAVEFORMAT& format);
    bool EnsureScratch(const PCMWAVEFORMAT& format);
    bool GetPlayLength(MixSlot& slot, uint32_t* lengthMs);
    bool GetSlotTimes64(int slot, uint64_t* elapsedMs, uint32_t* remainingMs);
    uint64_t QueuedAheadMs();
    // Reads and sums one slot into the scratch array; frames it contributed.
    uint32_t MixOneSlot(int index, uint32_t frames);
    bool RestartLoop(MixSlot& slot, uint32_t atFrame);
    void MixRun(MixSlot& slot, const uint8_t* raw, uint32_t atFrame, uint32_t frames, uint32_t playLengthMs);
    bool AnySourceBut(int index) const;
    bool AnyActive() const;
    float GainAt(const MixSlot& slot, uint64_t position) const;
    void ResetSlot(MixSlot& slot);
    // FreeSlot, limited to the sound of that serial unless anySerial.
    bool FreeSlotChecked(int slot, uint32_t serial, bool anySerial);

    // What IsPlaying and GetLevels read without a lock, written under m_cs.
    static constexpr int kPublishedChannels = 8;
    std::atomic<bool> m_bPlayingSnapshot{false};
    std::atomic<int> m_nLevelChannels{0}; // 0: no levels (no open output)
    std::atomic<float> m_LevelSnapshot[kPublishedChannels] = {};
    std::atomic<float> m_HoldSnapshot[kPublishedChannels] = {};

    // guarded by m_cs
    std::vector<float> m_OutputLevels; // peak of the mix per channel
    std::vector<float> m_HoldLevels;   // zeroed at every opening
    bool m_bLevelsValid = false;       // the two arrays belong to an open output

    // fixed while the thread runs (Start, Stop on the caller's thread)
    CThread m_Thread;
    CEventObject m_DoneEvent{false, false};
    std::atomic<bool> m_bStop{false};

    // Guards every field below and the output. Recursive.
    mutable CriticalSection m_cs;
    // Guards the slots' source pointers for FreeSlot's abort, which must not
    // wait for m_cs (a mixing pass may hold it while a live read waits).
    // Taken under m_cs, never the other way round; only a stream reader's
    // own locks are taken under it (WithSlotStreamIfSerial).
    std::mutex m_csSources;

    MixSlot m_Slots[kMixSlots];
    MixGroup m_Groups[kMixGroups];
    int m_nDeviceIndex = kWaveDefaultDevice;
    CWaveOut m_WaveOut;
    PCMWAVEFORMAT m_OutputFormat{}; // rate 0 while no output is open
    int m_nBufferCount = 10;
    int m_nMsPerBuffer = 50;
    uint32_t m_dwMaxPlayMs = 0;
    uint32_t m_dwLastSerial = 0; // the serial the last filled slot got

    // mixing scratch, sized at the output's opening (never on the mixing thread)
    std::vector<float> m_Scratch;   // one output buffer of samples
    std::vector<float> m_EnvFrames; // per-frame gain of one slot
    std::vector<float> m_Envelope;  // per-sample gain of one slot
    std::vector<float> m_Converted; // one slot's samples in the output layout
    std::vector<uint8_t> m_Raw;     // one slot's bytes as its source gave them

    // mixing thread only
    bool m_bEventPending = false; // a done event came while m_cs was busy
};

// The mixers of the system, living for the whole process.
extern CMixout g_MainMixer;
extern CMixout g_ConfigTestMixer;
extern CMixout g_LineTestMixer;
extern CMixout g_LoopFileTestMixer;
extern CMixout g_WebradioTestMixer;
