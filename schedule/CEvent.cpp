/*
 * Carries one scheduled item through its broadcast, from the file it is given to the moment it is
 * over. Setting a file takes a counted reference on a shared record of path, names and media type.
 * Start acts once: it begins the autofade, hands the path to the mixer or the video link and logs
 * the outcome. Poll is then called until it answers true, and ends the autofade on the call that
 * marks the event done. Start has to come first, since an audio event without a slot counts as
 * over at its first Poll.
 */
#include "schedule/CEvent.h"

#include "audio/CMixout.h"
#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "core/Trace.h"
#include "schedule/CJournee.h"
#include "schedule/VideoMngrLink.h"

#include <cstring>

namespace {


} // namespace

// "dir/spot.mp3" gives "spot"; a null path gives an empty text, and a null or zero-sized out is
// left alone.
void GetBaseName(const char* path, char* out, size_t size)
{
    if (!out || size == 0) {
        return;
    }
    const char* name = PathFileName(path ? path : "");
    const char* ext = PathExtension(name);
    size_t len = static_cast<size_t>(ext - name);
    // Without an extension the whole name counts, so the length is measured anew instead of
    // relying on the subtraction above.
    if (*ext == '\0') {
        len = std::strlen(name);
    }
    // CopyText needs a terminated source, and in the path the name runs on into its extension;
    // hence this cut copy.
    char buf[kMaxPath];
    len = len < sizeof(buf) - 1 ? len : sizeof(buf) - 1;
    std::memcpy(buf, name, len);
    buf[len] = '\0';
    CopyText(out, size, buf);
}

// --- shared files ---

CEventFile* CEventFile::Create(const char* path)
{
    if (!path) {
        return nullptr;
    }
    auto* file = new CEventFile();
    // The path is cut first, so that the names and the media type all derive from the very text
    // that is stored.
    char buf[kMaxPath];
    CopyText(buf, sizeof(buf), path);
    file->m_Path = buf;
    char name[256];
    GetBaseName(buf, name, sizeof(name));
    file->m_Display = name;
    char shortName[128];
    CopyText(shortName, sizeof(shortName), name);
    file->m_Name = shortName;
    file->m_dwMediaType = GetPathMediaType(buf);
    return file;
}

// The pointer is dead to the caller afterwards. fetch_sub returns the count before the decrement,
// so 1 means the last reference; acq_rel makes the other holders' earlier writes visible before
// the delete.
void CEventFile::Release()
{
    if (m_nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

// --- the base class ---

namespace {

// Both members point to string literals, so an event can keep typeName after the struct is gone.
// Each historyFormat takes one %s, the path.
struct ClassText
{
    const char* typeName;
    const char* historyFormat;
};

ClassText TextOf(uint32_t type)
{
    switch (type) {
    case EventMsgAudio:
        return {"MESSAGE AUDIO", "%s (Message audio)\n"};
    case EventMsgVideo:
        return {"MESSAGE VIDEO", "%s (Message vidéo)\n"};
    case EventMsgImage:
        return {"MESSAGE IMAGE", "%s (Message image)\n"};
    case EventJingle:
        return {"JINGLE", "%s (Jingle)\n"};
    case EventVirgule:
        return {"VIRGULE", "%s (Virgule audio)\n"};
    default:
        return {"", "%s\n"};
    }
}

} // namespace

CEvent::~CEvent()
{
    if (m_pFile) {
        m_pFile->Release();
    }
}

bool CEvent::SetSharedFile(CEventFile* file)
{
    if (!file) {
        return false;
    }
    // The new reference is taken before the old one is dropped: setting the same file again goes
    // 1, 2, 1 and never passes through 0.
    file->AddRef();
    if (m_pFile) {
        m_pFile->Release();
    }
    m_pFile = file;
    // The name points into the file's own string and lives as long as the reference held here; it
    // is replaced in the same call that released the previous file.
    if (m_dwEventType != EventJingle) {
        m_szName = file->Name();
    }
    return true;
}

bool CEvent::SetFileFromPath(const char* path)
{
    CEventFile* file = CEventFile::Create(path);
    if (!file) {
        return false;
    }
    SetSharedFile(file);
    // Create's reference is given back: the count goes 1, then 2 in SetSharedFile, then 1, owned
    // by the event alone.
    file->Release();
    return true;
}

bool CEvent::DisplayNameInto(char* out) const
{
    if (!out) {
        return false;
    }
    CopyText(out, 256, m_pFile && m_pFile->Path()[0] ? m_pFile->DisplayName() : "A définir");
    return true;
}

// --- audio classes ---

CEventAudio::CEventAudio(uint32_t type, uint8_t ducks, uint16_t fadeDownMs, uint16_t fadeUpMs, uint8_t attached)
{
    m_dwEventType = type;
    m_szName = TextOf(type).typeName;
    m_bDucks = ducks;
    m_dwFadeDownMs = fadeDownMs;
    m_dwFadeUpMs = fadeUpMs;
    m_bAttached = attached;
}

CEventMsgAudio::CEventMsgAudio()
    : CEventAudio(EventMsgAudio, 1, 1000, 2000, 0)
{
}

CEventVirgule::CEventVirgule() : CEventAudio(EventVirgule, 1, 1000, 0, 1)
{
}

CEventJingle::CEventJingle() : CEventAudio(EventJingle, 1, 200, 500, 0) {}

bool CEventAudio::SetFile(const char* path)
{
    return SetFileFromPath(path);
}

bool CEventJingle::SetFile(const char* path)
{
    return SetFileFromPath(path); // the jingle keeps its type name
}

bool CEventAudio::GetTypeName(char* out)
{
    // The longest names, such as "MESSAGE AUDIO", have 13 characters and fill the 14 bytes with
    // their terminator.
    CopyText(out, 14, TextOf(m_dwEventType).typeName);
    return true;
}

bool CEventAudio::GetDisplayName(char* out)
{
    return DisplayNameInto(out);
}

bool CEventAudio::Start(bool bFin)
{
    if (m_bStarted) {
        return true;
    }
    BeginAutofade(bFin);
    PlayOptions options;
    options.group = kMessageGroup;
    const MixSlotRef played = g_MainMixer.PlayInGroup(GetPath(), options);
    m_dwSlot = static_cast<uint16_t>(played.slot);
    m_dwSlotSerial = played.serial;
    // The history says what was broadcast: a sound that did not start is
    // traced instead.
    if (m_dwSlot != 0) {
        g_Historique.Write(TextOf(m_dwEventType).historyFormat, GetPath());
    } else {
        Trace(true, "Message non diffusé : %s\n", GetPath());
    }
    // Set even when nothing was played, so a failed sound is not tried again; its slot of 0 lets
    // the next Poll finish the event.
    m_bStarted = 1;
    return true;
}

bool CEventAudio::Poll()
{
    if (m_bDone) {
        return true;
    }
    if (m_dwSlot == 0) {
        m_bDone = 1;
        EndAutofade();
        return true;
    }
    uint32_t remainingMs = 0;
    const int slot = static_cast<int>(m_dwSlot);
    const MixSlotRef ref{slot, m_dwSlotSerial};
    // Over when the slot no longer holds this event's serial or no time remains. Freeing by serial
    // too leaves alone a sound that has since taken the slot.
    if (!g_MainMixer.GetSlotTimesIfSerial(ref, nullptr, &remainingMs) || remainingMs == 0) {
        g_MainMixer.FreeSlotIfSerial(ref);
        m_dwSlot = 0;
        m_dwSlotSerial = 0;
        m_bDone = 1;
        EndAutofade();
        return true;
    }
    return false;
}

// --- image and video messages ---

CEventVisual::CEventVisual(uint32_t type, uint8_t ducks, uint16_t fadeDownMs, uint16_t fadeUpMs)
{
    m_dwEventType = type;
    m_szName = TextOf(type).typeName;
    m_bDucks = ducks;
    m_dwFadeDownMs = fadeDownMs;
    m_dwFadeUpMs = fadeUpMs;
}

CEventMsgImage::CEventMsgImage() : CEventVisual(EventMsgImage, 0, 0, 2000) {}

CEventMsgVideo::CEventMsgVideo() : CEventVisual(EventMsgVideo, 1, 1000, 2000) {}

bool CEventVisual::SetFile(const char* path)
{
    return SetFileFromPath(path);
}

bool CEventVisual::GetTypeName(char* out)
{
    CopyText(out, 14, TextOf(m_dwEventType).typeName);
    return true;
}

bool CEventVisual::GetDisplayName(char* out)
{
    return DisplayNameInto(out);
}

bool CEventVisual::Poll()
{
    if (m_bDone) {
        return true;
    }
    // Each kind of message has its own query; without a video link there is nothing to wait for
    // and the event ends here.
    if (CVideoMngrLink* video = GetVideoLink()) {
        const bool ended =
            m_dwEventType == EventMsgImage ? video->IsImageMessageDone() : video->IsVideoMessageDone();
        if (!ended) {
            return false;
        }
    }
    m_bDone = 1;
    EndAutofade();
    return true;
}

bool CEventMsgImage::Start(bool bFin)
{
    if (m_bStarted) {
        return true;
    }
    // An image never ducks: this releases a lowering left by the series.
    BeginAutofade(bFin);
    if (CVideoMngrLink* video = GetVideoLink()) {
        video->PauseProgram(true);
        // The history says what was broadcast: only a message really shown.
        if (video->ShowImageMessage(GetPath(), g_Appcfg.DureeMsgImage)) {
            g_Historique.Write(TextOf(m_dwEventType).historyFormat, GetPath());
        } else {
            Trace(true, "Message image non diffusé : %s\n", GetPath());
        }
    }
    m_bStarted = 1;
    return true;
}

bool CEventMsgVideo::Start(bool bFin)
{
    if (m_bStarted) {
        return true;
    }
    // An inaudible video does not lower the music.
    if (g_Appcfg.MessageVideo <= -60.0f) {
        m_bDucks = 0;
    }
    BeginAutofade(bFin);
    if (CVideoMngrLink* video = GetVideoLink()) {
        video->PauseProgram(true);
        if (video->PlayVideoMessage(GetPath(), g_Appcfg.MessageVideo)) {
            g_Historique.Write(TextOf(m_dwEventType).historyFormat, GetPath());
        } else {
            Trace(true, "Message vidéo non diffusé : %s\n", GetPath());
        }
    }
    m_bStarted = 1;
    return true;
}
