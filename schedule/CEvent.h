#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "platform/Paths.h"

// Codes of the event classes (1 to 3 equal the media types).
enum EventType : uint32_t
{
    EventMsgAudio = 1,
    EventMsgVideo = 2,
    EventMsgImage = 3,
    EventJingle = 4,
    EventVirgule = 9,
};

// 1 while the music group "MUSIQUE" is lowered by a scheduled event. Engine
// thread only, under the calendar's lock (the autofade is its only user).
extern uint8_t g_bAutofadeActive;

// A file as events hold it: its path (cut to kMaxPath - 1 bytes), its base
// name (cut to 127 bytes, the event's name, and to 255, the display name)
// and its media type, worked out once and shared by every event of the
// file (the occurrences of one rule, the draws of one folder). Counted
// references: the events that hold it and whoever made it.
class CEventFile
{
public:
    // Null for a null path. The caller holds the first reference.
    static CEventFile* Create(const char* path);
    void AddRef() { m_nRefs.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    const char* Path() const { return m_Path.c_str(); }
    const char* Name() const { return m_Name.c_str(); }
    const char* DisplayName() const { return m_Display.c_str(); }
    // GetPathMediaType of the path.
    uint32_t MediaType() const { return m_dwMediaType; }

private:
    CEventFile() = default;
    std::atomic<uint32_t> m_nRefs{1};
    uint32_t m_dwMediaType = 0;
    std::string m_Path;
    std::string m_Name;
    std::string m_Display;
};

// Date and time of an event; only the hour and minute are read.
struct EventTime
{
    uint16_t wYear = 0;
    uint8_t wMonth = 0;
    uint8_t wDay = 0;
    uint8_t wHour = 0;
    uint8_t wMinute = 0;
};

// One dated item of the day programme. Created by CJournee::AddEvent and owned
// by the day programme's list.
//
// Threads: SetFile runs on the generation thread under the day programme's
// lock; Start, Poll and the autofade on the engine thread under the
// calendar's lock; the name queries under the day programme's lock from the
// engine or the user-interface thread. The events have no lock of their own.
class CEvent
{
public:
    virtual ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Copies the path and (except for the jingle) names the event after the
    // file's base name. False for a null path.
    virtual bool SetFile(const char* path) = 0;
    // The same with a file that other events share (a new reference is
    // taken; null is refused).
    bool SetSharedFile(CEventFile* file);
    // The class's type name; out holds at least 14 bytes.
    virtual bool GetTypeName(char* out) = 0;
    // The file's base name, or "A définir" without a file; out holds 256 bytes.
    virtual bool GetDisplayName(char* out) = 0;
    // Puts the event on the air once; true in every case.
    virtual bool Start(bool bFin) = 0;
    // True once the event is over (and then frees what it held).
    virtual bool Poll() = 0;

    // The autofade around the broadcast (engine thread, calendar's lock).
    bool BeginAutofade(bool bFin);
    bool EndAutofade();

    const char* GetPath() const { return m_pFile ? m_pFile->Path() : ""; }
    uint16_t GetHour() const { return m_Time.wHour; }
    uint16_t GetMinute() const { return m_Time.wMinute; }
    // Seconds since midnight of the event's minute.
    uint32_t GetDueSeconds() const { return m_Time.wHour * 3600u + m_Time.wMinute * 60u; }
    bool IsMessageType() const
    {
        return m_dwEventType == EventMsgAudio || m_dwEventType == EventMsgVideo ||
               m_dwEventType == EventMsgImage || m_dwEventType == EventVirgule;
    }

    // The fields are laid out so that an event takes 56 bytes: the day
    // programme holds hundreds of thousands of them. The fades are the
    // class's own constants and the slot one of the mixer's few, hence
    // their 16 bits.

    // The type name, then the file's base name once a file is set (the
    // jingle keeps its type name); static text or the shared file's.
    const char* m_szName = "";

private:
    CEventFile* m_pFile = nullptr; // a reference held; null until a file is set

public:
    uint32_t m_dwEventType = 0;
    uint32_t m_dwOrder = 0; // rank within the minute, the sort's tie-break
    // The serial of the sound the event put in its slot: once the slot holds
    // another (the sound was freed behind the event's back, by StopAll), the
    // event's sound is over and the slot is not its to poll or free.
    uint32_t m_dwSlotSerial = 0;
    EventTime m_Time;        // only the hour and minute are read
    uint8_t m_bAttached = 0; // a virgule: belongs to the message after it
    uint8_t m_bDucks = 0;    // lowers the music while it plays
    uint16_t m_dwFadeDownMs = 200;
    uint16_t m_dwFadeUpMs = 500;
    uint16_t m_dwSlot = 0;         // main mixer's slot of an audio class, 0 = none
    uint8_t m_bFollowedAtOnce = 0; // already due when its predecessor started
    uint8_t bFinASAEOF = 0;        // 1 = restore music, programme and texts at the end
    uint8_t m_bStarted = 0;
    uint8_t m_bDone = 0;
    uint8_t m_bCarried = 0; // moved to 00:00 of the following day by a generation

protected:
    CEvent() = default;
    // SetFile of every class: the jingle is not named after its file.
    bool SetFileFromPath(const char* path);
    // The file's display name into out (256 bytes), "A définir" without one.
    bool DisplayNameInto(char* out) const;
};

// Audio message, virgule and jingle: played in the main mixer's "MESSAGE" group.
class CEventAudio : public CEvent
{
public:
    bool SetFile(const char* path) override;
    bool GetTypeName(char* out) override;
    bool GetDisplayName(char* out) override;
    bool Start(bool bFin) override;
    bool Poll() override;

protected:
    CEventAudio(uint32_t type, uint8_t ducks, uint16_t fadeDownMs, uint16_t fadeUpMs, uint8_t attached);
};

class CEventMsgAudio : public CEventAudio
{
public:
    CEventMsgAudio();
};

class CEventVirgule : public CEventAudio
{
public:
    CEventVirgule();
};

class CEventJingle : public CEventAudio
{
public:
    CEventJingle();
    bool SetFile(const char* path) override; // keeps the name "JINGLE"
};

// Image and video messages: handed to the video manager, which pauses the
// visual programme and shows the image or plays the video.
class CEventVisual : public CEvent
{
public:
    bool SetFile(const char* path) override;
    bool GetTypeName(char* out) override;
    bool GetDisplayName(char* out) override;
    // Ends once the video manager says the message is done, or at once
    // without a video manager.
    bool Poll() override;

protected:
    CEventVisual(uint32_t type, uint8_t ducks, uint16_t fadeDownMs, uint16_t fadeUpMs);
};

class CEventMsgImage : public CEventVisual
{
public:
    CEventMsgImage();
    bool Start(bool bFin) override;
};

class CEventMsgVideo : public CEventVisual
{
public:
    CEventMsgVideo();
    bool Start(bool bFin) override;
};

// Every event class has the size of the base class (the day programme
// allocates them in blocks of slots of that size).
constexpr size_t kEventSlotSize = sizeof(CEvent);
static_assert(kEventSlotSize <= 56, "an event grew: the day programme holds a great many");

// The base name of a path, without folder and extension, cut to fit out.
void GetBaseName(const char* path, char* out, size_t size);
