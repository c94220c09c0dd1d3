#include "schedule/CEvent.h"

#include "audio/CMixout.h"
#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "core/Trace.h"
#include "schedule/VideoMngrLink.h"

#include <cstring>

namespace {


} // namespace

void GetBaseName(const char* path, char* out, size_t size)
{
    if (!out || size == 0) {
        return;
    }
    const char* name = PathFileName(path ? path : "");
    const char* ext = PathExtension(name);
    size_t len = static_cast<size_t>(ext - name);
    if (*ext == '\0') {
        len = std::strlen(name);
    }
    char buf[kMaxPath];
    len = len < sizeof(buf) - 1 ? len : sizeof(buf) - 1;
    std::memcpy(buf, name, len);
    buf[len] = '\0';
    CopyText(out, size, buf);
}

bool CEvent::SetFileNamed(const char* path)
{
    if (!path) {
        return false;
    }
    CopyText(m_szPath, sizeof(m_szPath), path);
    GetBaseName(m_szPath, m_szName, sizeof(m_szName));
    return true;
}

namespace {

bool DisplayName(const char* path, char* out)
{
    if (!out) {
        return false;
    }
    if (path[0] == '\0') {
        CopyText(out, 256, "A définir");
    } else {
        GetBaseName(path, out, 256);
    }
    return true;
}

} // namespace

// --- audio classes ---

CEventAudio::CEventAudio(uint32_t type, const char* typeName, const char* historyFormat, uint8_t ducks,
                         uint32_t fadeDownMs, uint32_t fadeUpMs, uint8_t attached)
    : m_pszTypeName(typeName), m_pszHistoryFormat(historyFormat)
{
    m_dwEventType = type;
    CopyText(m_szName, sizeof(m_szName), typeName);
    m_bDucks = ducks;
    m_dwFadeDownMs = fadeDownMs;
    m_dwFadeUpMs = fadeUpMs;
    m_bAttached = attached;
}

CEventMsgAudio::CEventMsgAudio()
    : CEventAudio(EventMsgAudio, "MESSAGE AUDIO", "%s (Message audio)\n", 1, 1000, 2000, 0)
{
}

CEventVirgule::CEventVirgule() : CEventAudio(EventVirgule, "VIRGULE", "%s (Virgule audio)\n", 1, 1000, 0, 1)
{
}

CEventJingle::CEventJingle() : CEventAudio(EventJingle, "JINGLE", "%s (Jingle)\n", 1, 200, 500, 0) {}

bool CEventAudio::SetFile(const char* path)
{
    return SetFileNamed(path);
}

bool CEventJingle::SetFile(const char* path)
{
    if (!path) {
        return false;
    }
    CopyText(m_szPath, sizeof(m_szPath), path);
    return true;
}

bool CEventAudio::GetTypeName(char* out)
{
    CopyText(out, 14, m_pszTypeName);
    return true;
}

bool CEventAudio::GetDisplayName(char* out)
{
    return DisplayName(m_szPath, out);
}

bool CEventAudio::Start(bool bFin)
{
    if (m_bStarted) {
        return true;
    }
    BeginAutofade(bFin);
    PlayOptions options;
    options.group = kMessageGroup;
    const MixSlotRef played = g_MainMixer.PlayInGroup(m_szPath, options);
    m_dwSlot = static_cast<uint32_t>(played.slot);
    m_dwSlotSerial = played.serial;
    // The history says what was broadcast: a sound that did not start is
    // traced instead.
    if (m_dwSlot != 0) {
        g_Historique.Write(m_pszHistoryFormat, m_szPath);
    } else {
        Trace(true, "Message non diffusé : %s\n", m_szPath);
    }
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

CEventVisual::CEventVisual(uint32_t type, const char* typeName, uint8_t ducks, uint32_t fadeDownMs,
                           uint32_t fadeUpMs)
    : m_pszTypeName(typeName)
{
    m_dwEventType = type;
    CopyText(m_szName, sizeof(m_szName), typeName);
    m_bDucks = ducks;
    m_dwFadeDownMs = fadeDownMs;
    m_dwFadeUpMs = fadeUpMs;
}

CEventMsgImage::CEventMsgImage() : CEventVisual(EventMsgImage, "MESSAGE IMAGE", 0, 0, 2000) {}

CEventMsgVideo::CEventMsgVideo() : CEventVisual(EventMsgVideo, "MESSAGE VIDEO", 1, 1000, 2000) {}

bool CEventVisual::SetFile(const char* path)
{
    return SetFileNamed(path);
}

bool CEventVisual::GetTypeName(char* out)
{
    CopyText(out, 14, m_pszTypeName);
    return true;
}

bool CEventVisual::GetDisplayName(char* out)
{
    return DisplayName(m_szPath, out);
}

bool CEventVisual::Poll()
{
    if (m_bDone) {
        return true;
    }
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
        if (video->ShowImageMessage(m_szPath, g_Appcfg.DureeMsgImage)) {
            g_Historique.Write("%s (Message image)\n", m_szPath);
        } else {
            Trace(true, "Message image non diffusé : %s\n", m_szPath);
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
        if (video->PlayVideoMessage(m_szPath, g_Appcfg.MessageVideo)) {
            g_Historique.Write("%s (Message vidéo)\n", m_szPath);
        } else {
            Trace(true, "Message vidéo non diffusé : %s\n", m_szPath);
        }
    }
    m_bStarted = 1;
    return true;
}
