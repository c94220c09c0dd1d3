/*
 * Holds the events of the day programme in one list, from their creation to their purge, and runs
 * the thread that generates them. Events are added, sorted by time, then looked up by the first
 * one not yet done. They live in pool slots, so they end through DeleteEvent and not through a
 * plain delete. The per-minute counts and the done-prefix hint are derived from the list: whatever
 * removes, moves or retimes events has to refresh them. The list's lock is taken again by nested
 * calls and has to stay re-entrant.
 */
#include "schedule/CJournee.h"

#include "core/MediaType.h"
#include "platform/Clock.h"
#include "schedule/VideoMngrLink.h"

#include <algorithm>
#include <new>

// A slot is reused for whichever class comes next, so a class with fields of its own would write
// past the end of its slot.
static_assert(sizeof(CEventMsgAudio) == kEventSlotSize && sizeof(CEventMsgVideo) == kEventSlotSize &&
                  sizeof(CEventMsgImage) == kEventSlotSize && sizeof(CEventJingle) == kEventSlotSize &&
                  sizeof(CEventVirgule) == kEventSlotSize,
              "an event class does not fit the day programme's slots");

// Returns raw memory: a freed slot first, then the next unused one of the last block, then the
// first of a new block.
void* CJournee::EventPool::Allocate()
{
    if (m_pFree) {
        Slot* slot = m_pFree;
        m_pFree = slot->next;
        return slot;
    }
    // This count means that the last block is full or that there is none. It is reset after the
    // push_back, so a failed allocation leaves the pool as it was.
    if (m_nUsedInLast == kSlotsPerBlock) {
        m_Blocks.push_back(std::make_unique<Slot[]>(kSlotsPerBlock));
        m_nUsedInLast = 0;
    }
    return &m_Blocks.back()[m_nUsedInLast++];
}

// The link is stored in the slot itself, over the event's bytes, so the destructor must have run
// before. The memory stays with the pool until Clear.
void CJournee::EventPool::Free(void* p)
{
    auto* slot = static_cast<Slot*>(p);
    slot->next = m_pFree;
    m_pFree = slot;
}

// Runs no destructors: the events have to be destroyed before, or their file references would
// never be given back. The free list points into the blocks and goes with them.
void CJournee::EventPool::Clear()
{
    m_Blocks.clear();
    m_nUsedInLast = kSlotsPerBlock;
    m_pFree = nullptr;
}

template <typename Event>
CEvent* CJournee::NewEvent()
{
    void* slot = m_Pool.Allocate();
    return new (slot) Event();
}

// The virtual destructor releases the file reference; then the address, which is also that of the
// slot, goes back to the pool.
void CJournee::DeleteEvent(CEvent* ev)
{
    ev->~CEvent();
    m_Pool.Free(ev);
}

CJournee::~CJournee()
{
    // Waits before taking the list's lock: the generation thread needs that lock to add events,
    // and joining it with the lock held would never end.
    WaitGeneration();
    std::scoped_lock lock(m_cs);
    for (CEvent* ev : m_Events) {
        DeleteEvent(ev);
    }
    m_Events.clear();
}

CEvent* CJournee::AddEvent(uint32_t type, uint16_t hour, uint16_t minute, uint16_t order)
{
    std::scoped_lock lock(m_cs);
    CEvent* ev = nullptr;
    try {
        // Growing here, inside the try, means the push_back below cannot reallocate or throw once
        // the event exists. The capacity goes from 0 to 1024, then to 1024 + 512 + 1024 = 2560.
        if (m_Events.size() == m_Events.capacity()) {
            m_Events.reserve(m_Events.size() + m_Events.size() / 2 + 1024);
        }
        switch (type) {
        case EventMsgAudio:
            ev = NewEvent<CEventMsgAudio>();
            break;
        case EventMsgVideo:
            ev = NewEvent<CEventMsgVideo>();
            break;
        case EventMsgImage:
            ev = NewEvent<CEventMsgImage>();
            break;
        case EventJingle:
            ev = NewEvent<CEventJingle>();
            break;
        case EventVirgule:
            ev = NewEvent<CEventVirgule>();
            break;
        default:
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return nullptr; // that occurrence is lost; the generation goes on
    }
    ev->m_Time = EventTime{};
    ev->m_Time.wYear = m_wYear;
    ev->m_Time.wMonth = static_cast<uint8_t>(m_wMonth);
    ev->m_Time.wDay = static_cast<uint8_t>(m_wDay);
    ev->m_Time.wHour = static_cast<uint8_t>(hour);
    ev->m_Time.wMinute = static_cast<uint8_t>(minute);
    ev->m_dwOrder = order;
    ++m_CountAt[MinuteKey(hour, minute)];
    m_Events.push_back(ev);
    return ev;
}

uint16_t CJournee::CountEventsAt(uint16_t hour, uint16_t minute)
{
    std::scoped_lock lock(m_cs);
    // Looked up with find, since operator[] would insert an entry for every minute asked about.
    auto it = m_CountAt.find(MinuteKey(hour, minute));
    return it == m_CountAt.end() ? 0 : it->second;
}

// Takes no lock itself; its callers hold it.
void CJournee::RebuildCounts()
{
    m_CountAt.clear();
    for (const auto& ev : m_Events) {
        ++m_CountAt[MinuteKey(ev->m_Time.wHour, ev->m_Time.wMinute)];
    }
}

int CJournee::GetCount()
{
    std::scoped_lock lock(m_cs);
    return static_cast<int>(m_Events.size());
}

// The lock ends with the call, so the pointer is good just as long as no purge removes the event;
// a caller that goes on using it holds the lock around both.
CEvent* CJournee::GetEventAt(int32_t index)
{
    std::scoped_lock lock(m_cs);
    if (index < 0 || static_cast<size_t>(index) >= m_Events.size()) {
        return nullptr;
    }
    return m_Events[static_cast<size_t>(index)];
}

bool CJournee::GetEventInfo(int32_t index, uint8_t* attached, uint16_t* hour, uint16_t* minute,
                            char* typeName, char* displayName)
{
    // Held across the lookup and the reads, so the event cannot be deleted in between. Null
    // outputs are skipped.
    std::scoped_lock lock(m_cs);
    CEvent* ev = GetEventAt(index);
    if (!ev) {
        return false;
    }
    if (attached) {
        *attached = ev->m_bAttached;
    }
    if (hour) {
        *hour = ev->GetHour();
    }
    if (minute) {
        *minute = ev->GetMinute();
    }
    if (typeName) {
        ev->GetTypeName(typeName);
    }
    if (displayName) {
        ev->GetDisplayName(displayName);
    }
    return true;
}

// The hint counts the done events at the head of the list, and those of them that are not
// attached. Newly done or appended events leave it true, but a sort or a removal does not.
void CJournee::ResetPendingHint()
{
    m_nDonePrefix = 0;
    m_nDonePrefixRows = 0;
}

// index is the place in the list, row the place among the events examined. With a done virgule, a
// done message, a pending virgule and a pending message, leaving out attached events gives index
// 3, row 1; including them gives index 2, row 2.
bool CJournee::FindFirstPending(bool includeAttached, uint32_t* index, uint32_t* row)
{
    std::scoped_lock lock(m_cs);
    // The prefix is remembered between calls, so a long run of finished events is not walked again
    // at each search.
    while (m_nDonePrefix < m_Events.size() && m_Events[m_nDonePrefix]->m_bDone) {
        m_nDonePrefixRows += m_Events[m_nDonePrefix]->m_bAttached ? 0 : 1;
        ++m_nDonePrefix;
    }
    // Every event of the prefix is done: each counts as examined, unless it
    // is passed over as attached.
    uint32_t examined = static_cast<uint32_t>(includeAttached ? m_nDonePrefix : m_nDonePrefixRows);
    for (size_t i = m_nDonePrefix; i < m_Events.size(); ++i) {
        const CEvent& ev = *m_Events[i];
        if (ev.m_bAttached && !includeAttached) {
            continue;
        }
        if (!ev.m_bDone) {
            if (index) {
                *index = static_cast<uint32_t>(i);
            }
            if (row) {
                *row = examined;
            }
            return true;
        }
        ++examined;
    }
    // Nothing is pending: index is one past the last event and row the number of events examined.
    if (index) {
        *index = static_cast<uint32_t>(m_Events.size());
    }
    if (row) {
        *row = examined;
    }
    return false;
}

void CJournee::MarkPastEventsDone()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    const uint32_t nowSeconds = now.wHour * 3600u + now.wMinute * 60u + now.wSecond;
    std::scoped_lock lock(m_cs);
    for (CEvent* ev : m_Events) {
        // Due times are whole minutes and the comparison is strict: at 10:15:30 an event of 10:15
        // is past (36900 < 36930), at 10:15:00 it still stands. A started event is left for its
        // Poll to finish.
        if (!ev->m_bStarted && !ev->m_bDone && ev->GetDueSeconds() < nowSeconds) {
            ev->m_bDone = 1;
        }
    }
}

void CJournee::MarkDoneOutside(uint32_t fromSeconds, uint32_t toSeconds)
{
    std::scoped_lock lock(m_cs);
    ResetPendingHint();
    for (auto& ev : m_Events) {
        const uint32_t due = ev->GetDueSeconds();
        // Both bounds belong to the window: 36000 to 39600 keeps 10:00 through 11:00. With from
        // above to, every event not yet started is marked.
        if (!ev->m_bStarted && !ev->m_bDone && (due < fromSeconds || due > toSeconds)) {
            ev->m_bDone = 1;
        }
    }
}

void CJournee::MarkFreshEventsDoneBefore(uint32_t seconds)
{
    std::scoped_lock lock(m_cs);
    ResetPendingHint();
    for (auto& ev : m_Events) {
        // Carried events sit at 00:00 and would fall before nearly any limit, so they are exempt
        // and keep their chance to play.
        if (!ev->m_bStarted && !ev->m_bDone && !ev->m_bCarried && ev->GetDueSeconds() < seconds) {
            ev->m_bDone = 1;
        }
    }
}

void CJournee::PurgeEvents(bool keepPending)
{
    std::scoped_lock lock(m_cs);
    ResetPendingHint();
    if (!keepPending) {
        // Each event is destroyed before the pool drops its blocks below.
        for (CEvent* ev : m_Events) {
            DeleteEvent(ev);
        }
        m_Events.clear();
        m_Events.shrink_to_fit();
        m_Pool.Clear();
        m_CountAt.clear();
        return;
    }
    // Events carried over once and still unplayed a whole day later are
    // dropped too, so the list never holds more than the day that ended.
    std::erase_if(m_Events, [this](CEvent* ev) {
        if (ev->m_bDone || ev->m_bCarried) {
            DeleteEvent(ev);
            return true;
        }
        return false;
    });
    // Blocks can be released just when no event is left in them; otherwise the freed slots wait
    // for the next events.
    if (m_Events.empty()) {
        m_Events.shrink_to_fit();
        m_Pool.Clear();
    }
    RebuildCounts();
}

bool CJournee::SortEvents()
{
    std::scoped_lock lock(m_cs);
    ResetPendingHint();
    // Time of day, then order within the minute, then place in the list (the
    // order of equal events is kept): one key per event, computed once.
    struct Keyed
    {
        uint64_t key;
        uint32_t index;
    };
    // Without memory for the keys, a stable sort that makes do without.
    auto sortInPlace = [this] {
        std::stable_sort(m_Events.begin(), m_Events.end(), [](const CEvent* a, const CEvent* b) {
            const uint32_t ka = a->GetHour() * 100u + a->GetMinute();
            const uint32_t kb = b->GetHour() * 100u + b->GetMinute();
            return ka < kb || (ka == kb && a->m_dwOrder < b->m_dwOrder);
        });
        return true;
    };
    std::vector<Keyed> keys;
    std::vector<CEvent*> sorted;
    try {
        // Both vectors get their memory before the list is touched, so a failure here leaves it
        // whole for the sort in place.
        keys.resize(m_Events.size());
        sorted.reserve(m_Events.size());
    } catch (const std::bad_alloc&) {
        return sortInPlace();
    }
    for (size_t i = 0; i < m_Events.size(); ++i) {
        const CEvent& ev = *m_Events[i];
        const uint64_t time = static_cast<uint16_t>(ev.GetHour() * 100 + ev.GetMinute());
        // The time fills the high half and the order the low half: 08:30 with order 2 is (830 <<
        // 32) | 2, before 08:30 with order 3 and before 09:00. The index settles equal keys, as
        // std::sort alone would not keep their order.
        keys[i] = {(time << 32) | ev.m_dwOrder, static_cast<uint32_t>(i)};
    }
    std::sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        return a.key < b.key || (a.key == b.key && a.index < b.index);
    });
    for (const Keyed& k : keys) {
        sorted.push_back(m_Events[k.index]);
    }
    m_Events.swap(sorted);
    return true;
}

// Moves what is left in the list to 00:00 of the next day. The order follows the present list
// positions, so the events keep their sequence, and the carried mark makes the next purge that
// keeps pending events drop them.
void CJournee::RenumberKeptEvents()
{
    std::scoped_lock lock(m_cs);
    uint32_t order = 0;
    for (CEvent* ev : m_Events) {
        ev->m_Time = EventTime{};
        ev->m_dwOrder = order++;
        ev->m_bCarried = 1;
    }
    RebuildCounts();
}

bool CJournee::StartGeneration(HWND notify, uint32_t doneMessage, uint32_t mode)
{
    std::scoped_lock threadLock(m_threadLock);
    // The previous generation has posted its message; let its thread return
    // before the next one starts.
    m_thread.Join();
    // The settings and the flag are in place before the thread starts, so it never runs with those
    // of the previous generation.
    m_hNotify = notify;
    m_dwDoneMessage = doneMessage;
    m_dwGenerationMode = mode;
    m_bGenerating.store(true);
    if (!m_thread.Start("day-generation", [this] { GenerationThread(this); })) {
        m_bGenerating.store(false);
        // Without a generation the engine would stay suspended: say "done".
        if (notify != kNoWindow && doneMessage != 0) {
            PostMessage(notify, doneMessage, 0, 0);
        }
        return false;
    }
    return true;
}

// Not to be called with the list's lock held, nor from the generation thread, which would wait for
// itself.
void CJournee::WaitGeneration()
{
    std::scoped_lock threadLock(m_threadLock);
    m_thread.Join();
}

uint32_t GetPathMediaType(const char* path)
{
    return GetFileMediaType(path, nullptr);
}

// A file that needs no video is accepted even without a video link, an image needs the link, and a
// video needs the link and a working Direct3D.
bool CJournee::IsFileUsable(const char* path)
{
    uint8_t isVideo = 0;
    if (!FileNeedsVideo(path, &isVideo)) {
        return true;
    }
    CVideoMngrLink* video = GetVideoLink();
    if (!video) {
        return false;
    }
    if (!isVideo) {
        return true; // an image
    }
    return video->IsDirect3DOk();
}
