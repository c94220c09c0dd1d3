#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <mutex>
#include <vector>

#include "platform/PostMessage.h"
#include "platform/Sync.h"
#include "schedule/CEvent.h"
#include "schedule/ScheduleMessages.h"

// The programme of one day: the events in time order (hour and minute, then
// the order number within the minute).
//
// Threads: the generation thread fills it, the engine thread walks it and
// changes its events' flags (inside the calendar's lock), the user-interface
// thread reads it for the day list. Every operation takes the day programme's
// lock, which is re-entrant.
class CJournee
{
public:
    CJournee() = default;
    // Waits for a generation that still runs.
    virtual ~CJournee();
    CJournee(const CJournee&) = delete;
    CJournee& operator=(const CJournee&) = delete;

    // Creates the event class of the code (1, 2, 3, 4 or 9; null otherwise),
    // dated with the day's date and the given time, appended at the end.
    CEvent* AddEvent(uint32_t type, uint16_t hour, uint16_t minute, uint16_t order);
    // One message occurrence with the virgule the settings ask for.
    bool AddMessage(uint16_t hour, uint16_t minute, const char* path);
    // The same with a file made once for many occurrences; the virgules'
    // files likewise (null: made from the settings' paths).
    bool AddMessage(uint16_t hour, uint16_t minute, CEventFile* file, CEventFile* virguleBefore,
                    CEventFile* virguleBetween);
    // Whether the file can go on the air with the present video output.
    bool IsFileUsable(const char* path);
    uint16_t CountEventsAt(uint16_t hour, uint16_t minute);
    int GetCount();
    // Valid until the next purge, which only a generation performs.
    CEvent* GetEventAt(int32_t index);
    bool GetEventInfo(int32_t index, uint8_t* attached, uint16_t* hour, uint16_t* minute, char* typeName,
                      char* displayName);
    bool FindFirstPending(bool includeAttached, uint32_t* index, uint32_t* row);
    void MarkPastEventsDone();
    // keepPending: delete the done events (and those already carried over
    // from an earlier day), keep the others in order; otherwise delete all.
    void PurgeEvents(bool keepPending);
    bool SortEvents();

    // Starts the generation thread; at its end it posts doneMessage to notify.
    // When the thread cannot be made, posts it at once and answers false.
    bool StartGeneration(HWND notify, uint32_t doneMessage, uint32_t mode);
    // Waits until a running generation has ended (any thread but the
    // generation's own).
    void WaitGeneration();
    bool IsGenerating() const { return m_bGenerating.load(); }

    std::recursive_mutex& GetLock() { return m_cs; }

    // Stamped by the main window before each generation (UI thread, while no
    // generation runs and the engine is suspended); each new event carries the
    // year, month and day. The engine reads the date under the day
    // programme's lock, and starts no event while it is not today's.
    uint16_t m_wYear = 0;
    uint16_t m_wMonth = 0;
    uint16_t m_wDay = 0;
    uint16_t m_wDayOfWeek = 0;

    // Stamped by the main window with a new-day request: the time of day, in
    // seconds, last seen on the day that ended, and the time of day at which
    // the new date was first seen. A new day carries only the unplayed events
    // due in the last kCarrySeconds up to the first, and marks its own events
    // due more than kCarrySeconds before the second done. The defaults are a change at midnight.
    uint32_t m_dwDayEndedAt = 86399;
    uint32_t m_dwNewDaySeenAt = 0;
    static constexpr uint32_t kCarrySeconds = 600;

    // Set by the generation when an enabled rule's file or folder is missing.
    std::atomic<uint8_t> bInaccessible{0};

private:
    friend void GenerationThread(CJournee* day);

    // Moves the kept events to 00:00, numbered from 0 in list order.
    void RenumberKeptEvents();
    // Marks done the unplayed events not due within [fromSeconds, toSeconds].
    void MarkDoneOutside(uint32_t fromSeconds, uint32_t toSeconds);
    // Marks done the unplayed events, except those carried from the day that
    // ended, due before the given time of day.
    void MarkFreshEventsDoneBefore(uint32_t seconds);

    // fixed while a generation runs
    HWND m_hNotify = kNoWindow;
    uint32_t m_dwDoneMessage = 0;
    uint32_t m_dwGenerationMode = GenRegenerateToday;

    std::mutex m_threadLock; // guards m_thread (UI thread, and whoever stops the engine)
    CThread m_thread;
    std::atomic<bool> m_bGenerating{false};

    // Recounts m_CountAt from the list.
    void RebuildCounts();
    static uint32_t MinuteKey(uint16_t hour, uint16_t minute) { return (uint32_t{hour} << 16) | minute; }

    // Forgets the done prefix (after a change of the list's order or contents).
    void ResetPendingHint();

    // Slots for events, taken from blocks of many: a day of events costs a
    // few large allocations, not one per event. Guarded by m_cs.
    class EventPool
    {
    public:
        EventPool() = default;
        EventPool(const EventPool&) = delete;
        EventPool& operator=(const EventPool&) = delete;
        void* Allocate();
        void Free(void* slot);
        // Gives every block back (no slot may be in use).
        void Clear();

    private:
        union Slot
        {
            Slot* next;
            alignas(CEvent) unsigned char bytes[kEventSlotSize];
        };
        static constexpr size_t kSlotsPerBlock = 4096;
        std::vector<std::unique_ptr<Slot[]>> m_Blocks;
        size_t m_nUsedInLast = kSlotsPerBlock;
        Slot* m_pFree = nullptr;
    };
    template <typename Event>
    CEvent* NewEvent();
    void DeleteEvent(CEvent* ev);

    std::recursive_mutex m_cs;
    EventPool m_Pool;
    std::vector<CEvent*> m_Events; // guarded by m_cs; never null, owned (slots of m_Pool)
    // Every event before m_nDonePrefix is done, and m_nDonePrefixRows of them
    // are not attached. A done event is never pending again until a purge, so
    // FindFirstPending, which the engine calls twice a tick, starts there
    // instead of walking a day of past events each time. Guarded by m_cs.
    size_t m_nDonePrefix = 0;
    uint32_t m_nDonePrefixRows = 0;
    // Events per hour and minute, so that a generation adding a day of
    // events does not count the list for each one. Guarded by m_cs.
    std::unordered_map<uint32_t, uint16_t> m_CountAt;
};

// The generation of the day programme (its own thread; runs once).
void GenerationThread(CJournee* day);
// The media type of the path's extension, 0 when the table does not hold it.
uint32_t GetPathMediaType(const char* path);
