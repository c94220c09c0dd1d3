/*
 * Shows the videos and images of a folder one after the other, driven by a 200 ms timer. Each tick
 * runs OnTimer, which calls NextItem when there is no current item or the current one has
 * finished. NextItem draws a path from m_List, builds the matching content object and keeps it in
 * m_pCurrent, on which Pause, Redraw, OnResize and OnDisplayChange act. OnTimer holds m_cs while
 * NextItem locks it again, so the lock must allow re-entry by the same thread.
 */
#include "programme/CCocktailVisuelProgram.h"

#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "core/MediaType.h"
#include "core/Trace.h"
#include "platform/Profile.h"
#include "programme/ProgrammeDialogs.h"
#include "visual/CVideoOut.h"

#include <QTimer>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
// The count 2 given to SetSource must follow this array's length.
const int kCocktailTypes[] = {3, 2};
}

CCocktailVisuelProgram::CCocktailVisuelProgram(const char* settingsFile, COLORREF background)
    : m_crBackground(background)
{
    if (settingsFile) {
        CopyText(m_szSettingsFile, sizeof m_szSettingsFile, settingsFile);
        LoadSettings(m_szSettingsFile);
        m_List.SetSource(m_Settings.Path, m_Settings.IncludeSubFolders != 0, 2, kCocktailTypes);
    }
    m_pTimer = std::make_unique<QTimer>();
    m_pTimer->setObjectName("COCKTAILVISUEL");
    // The callback captures this, which is why the destructor destroys the timer before the list
    // and the other members go.
    QObject::connect(m_pTimer.get(), &QTimer::timeout, [this] { OnTimer(); });
}

CCocktailVisuelProgram::~CCocktailVisuelProgram()
{
    Stop();
    m_pTimer.reset();
    m_List.Clear();
}

bool CCocktailVisuelProgram::Start()
{
    std::scoped_lock lock(m_cs);
    g_Historique.Write("*** Start Programme Cocktail\n");
    m_szCurrent[0] = '\0';
    // A pause left over from an earlier run would keep OnTimer from ever drawing an item.
    m_bPaused = false;
    m_Watch.Open(m_Settings.Path, m_Settings.IncludeSubFolders != 0);
    // No item is shown by Start itself; the first one comes with the first tick.
    m_pTimer->start(200);
    return true;
}

bool CCocktailVisuelProgram::Stop()
{
    std::scoped_lock lock(m_cs);
    m_Watch.Close();
    if (m_pTimer) {
        m_pTimer->stop();
    }
    if (m_pCurrent) {
        m_pCurrent->Stop();
        m_pCurrent.reset();
    }
    return true;
}

bool CCocktailVisuelProgram::Pause(bool paused)
{
    std::scoped_lock lock(m_cs);
    if (m_pCurrent) {
        m_pCurrent->Pause(paused);
        // A paused video steps aside so that an image message is seen.
        if (auto* video = dynamic_cast<CContentVideo*>(m_pCurrent.get())) {
            video->Player().ShowSurface(!paused);
        }
    }
    // Kept even without a current item: the timer goes on ticking, but OnTimer draws nothing until
    // the pause ends.
    m_bPaused = paused;
    if (!paused && m_pOutput) {
        // The picture of a message that has ended never stays: the window
        // shows the current image again, or black behind a video or when no
        // item could be shown.
        m_pOutput->FillBlack();
        if (m_pCurrent) {
            m_pCurrent->Redraw();
        }
    }
    return true;
}

bool CCocktailVisuelProgram::GetDescription(char* out)
{
    if (!out) {
        return false;
    }
    std::scoped_lock lock(m_cs);
    if (m_szCurrent[0] == '\0') {
        out[0] = '\0';
        return false;
    }
    const size_t folder = std::strlen(m_Settings.Path);
    // Folder "/v" and item "/v/a.mp4" give "/a.mp4". The length test keeps the pointer inside the
    // text when the folder path is longer than the item's path.
    CopyText(out, kMaxPath, std::strlen(m_szCurrent) >= folder ? m_szCurrent + folder : m_szCurrent);
    return true;
}

bool CCocktailVisuelProgram::Redraw()
{
    std::scoped_lock lock(m_cs);
    if (m_pCurrent) {
        m_pCurrent->Redraw();
    }
    return true;
}

bool CCocktailVisuelProgram::OnResize(const RECT* client)
{
    std::scoped_lock lock(m_cs);
    if (m_pCurrent) {
        // A null client reaches the item as an all-zero rectangle.
        RECT r = client ? *client : RECT{};
        m_pCurrent->OnResize(&r);
    }
    return true;
}

bool CCocktailVisuelProgram::OnDisplayChange()
{
    std::scoped_lock lock(m_cs);
    if (m_pCurrent) {
        m_pCurrent->OnDisplayChange();
    }
    return true;
}

bool CCocktailVisuelProgram::LoadSettings(const char* file)
{
    ProfileReadString("CocktailVisuel", "Path", "", m_Settings.Path, sizeof m_Settings.Path, file);
    m_Settings.IncludeSubFolders = ProfileReadInt("CocktailVisuel", "IncludeSubFolders", 0, file) != 0;
    m_Settings.DureeFixe = static_cast<uint32_t>(ProfileReadInt("CocktailVisuel", "DureeFixe", 5000, file));
    m_Settings.Random = ProfileReadInt("CocktailVisuel", "Random", 0, file) != 0;
    m_Settings.Muet = ProfileReadInt("CocktailVisuel", "Muet", 0, file) != 0;
    return true;
}

bool CCocktailVisuelProgram::SaveSettings(const char* file)
{
    // "%d": a duration above 2^31 - 1 ms is written negative and reads back
    // as the same 32 bits.
    auto write = [file](const char* key, uint32_t value) {
        char text[16];
        // 3000000000 is written as -1294967296; the longest text, -2147483648, takes 12 bytes with
        // its terminator.
        std::snprintf(text, sizeof text, "%d", int32_t(value));
        return ProfileWriteString("CocktailVisuel", key, text, file);
    };
    bool ok = ProfileWriteString("CocktailVisuel", "Path", m_Settings.Path, file);
    // The write stands before "&& ok" so that the remaining keys are still written after one has
    // failed.
    ok = write("IncludeSubFolders", m_Settings.IncludeSubFolders) && ok;
    ok = write("DureeFixe", m_Settings.DureeFixe) && ok;
    ok = write("Random", m_Settings.Random) && ok;
    ok = write("Muet", m_Settings.Muet) && ok;
    return ok;
}

bool CCocktailVisuelProgram::Configure(HINSTANCE instance, HWND parent, COLORREF)
{
    const intptr_t result =
        ProgrammeDialogs() ? ProgrammeDialogs()->RunCocktail(instance, parent, &m_Settings) : 0;
    SaveSettings(m_szSettingsFile);
    return result != 0;
}

void CCocktailVisuelProgram::OnTimer()
{
    if (m_Watch.IsValid() && m_Watch.IsSignalled()) {
        std::scoped_lock lock(m_cs);
        // Emptying the list drops entries from before the folder change, while the current item
        // plays on. Rearm readies the watch for the next change.
        m_List.Clear();
        m_Watch.Rearm();
    }
    std::scoped_lock lock(m_cs);
    // Tested before IsFinished, so an item that ends during a pause is replaced only after it.
    if (m_bPaused) {
        return;
    }
    if (m_pCurrent && !m_pCurrent->IsFinished()) {
        return;
    }
    NextItem();
}

bool CCocktailVisuelProgram::NextItem()
{
    std::scoped_lock lock(m_cs);
    const VideoWindowId output = m_pOutput ? m_pOutput->GetVideoWindowId() : kNoVideoWindow;
    // Each file of the list at most once per tick: a folder of files that
    // all fail never spins.
    const int attempts = std::max(1, m_List.GetCount());
    for (int i = 0; i < attempts; ++i) {
        char path[kMaxPath];
        if (!m_List.GetNext(path, m_Settings.Random != 0)) {
            return false; // the list is being scanned; the finished item stays
        }
        if (m_pCurrent) {
            // The old item is stopped and destroyed before the next one is built, so the two do
            // not hold the output window together.
            m_pCurrent->Stop();
            m_pCurrent.reset();
        }
        std::unique_ptr<CContentVisual> item;
        const MediaType type = GetFileMediaType(path);
        if (type == kMediaVideo) {
            const float level = m_Settings.Muet ? -110.0f : g_Appcfg.MessageVideo;
            item = std::make_unique<CContentVideo>(output, path, level, g_Appcfg.Renderer);
        } else if (type == kMediaImage) {
            item = std::make_unique<CContentImage>(output, path, m_Settings.DureeFixe, m_crBackground);
        } else {
            // A file of another type uses up one attempt.
            continue;
        }
        item->Start();
        // Only a video is tested for having ended at once; a failed one is destroyed on leaving
        // this pass of the loop.
        if (type == kMediaVideo && item->IsFinished()) {
            continue; // traced by the item; the next one comes at once
        }
        g_Historique.Write("%s (Cocktail)\n", path);
        // The log and the description change only for an item that is kept, so failed files appear
        // in neither.
        CopyText(m_szCurrent, sizeof m_szCurrent, path);
        m_pCurrent = std::move(item);
        return true;
    }
    // m_pCurrent is empty here, so the next tick tries again; m_szCurrent still names the last
    // item shown.
    return false;
}
