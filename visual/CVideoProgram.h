#pragma once
#include "core/TextStyle.h" // COLORREF
#include "platform/Paths.h"
#include "platform/PostMessage.h"
#include "platform/Rect.h"

#include <atomic>
#include <memory>

class CVideoOut;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;

// [Video] PgmVideoCourant.
enum VideoProgramType : int
{
    kVideoProgramNone = 0,
    kVideoProgramImageFixe = 1,
    kVideoProgramDiaporama = 2,
    kVideoProgramFilm = 3,
    kVideoProgramCocktail = 4,
};

// What the video window shows between messages. The video manager owns the
// running one: it makes it through the installed factory, starts, pauses,
// redraws and stops it. A programme draws by posting pictures to its output
// (CVideoOut::PostPicture, from any thread) or plays into a native surface
// over it; a programme made only to be configured has no output.
//
// Threads: Start, Stop, Redraw, OnResize, OnDisplayChange, GetDescription,
// Configure and the destructor on the user-interface thread; Pause also on the
// event engine thread. Start, Stop, Pause and GetDescription are called under
// the video manager's lock; a kind whose state several threads touch keeps a
// lock of its own, taken inside the manager's.
class CVideoProgram
{
public:
    virtual ~CVideoProgram();
    CVideoProgram(const CVideoProgram&) = delete;
    CVideoProgram& operator=(const CVideoProgram&) = delete;

    // True when the programme runs; writes its history line.
    virtual bool Start() = 0;
    // Afterwards nothing of the programme runs; harmless twice or unstarted.
    virtual bool Stop() = 0;
    // True: start nothing new on screen (a message is there); false: go on.
    virtual bool Pause(bool paused) = 0;
    // One line into out (at least 260 bytes); false with "" when nothing.
    virtual bool GetDescription(char* out) = 0;
    // The window has settled: draw the current picture again.
    virtual bool Redraw() = 0;
    virtual bool OnResize(const RECT* client) = 0;
    virtual bool OnDisplayChange() = 0;
    virtual bool LoadSettings(const char* settingsFile) = 0;
    virtual bool SaveSettings(const char* settingsFile) = 0;
    // The modal settings dialog, then the section saved; true on a change.
    virtual bool Configure(HINSTANCE instance, HWND parent, COLORREF background) = 0;

    void SetOutput(CVideoOut* output) { m_pOutput = output; }
    CVideoOut* GetOutput() const { return m_pOutput; }
    const char* GetSettingsFile() const { return m_szSettingsFile; }

    // Programme objects alive in the process (a leak check for tests).
    static int GetLiveCount();

protected:
    CVideoProgram();

    CVideoOut* m_pOutput = nullptr; // set after construction; null to configure
    char m_szSettingsFile[kMaxPath] = {};

private:
    static std::atomic<int> s_nLive;
};

// Makes the visual programmes; the continuous-programme layer implements it
// and installs it once at start-up, before any video output exists.
class CVideoProgramFactory
{
public:
    virtual ~CVideoProgramFactory() = default;
    // The programme of a VideoProgramType with its section read from
    // settingsFile and its output set; null for 0 and anything outside 1..4.
    virtual std::unique_ptr<CVideoProgram> CreateVideoProgram(int type, const char* settingsFile,
                                                              CVideoOut* output) = 0;
};
void InstallVideoProgramFactory(CVideoProgramFactory* factory);
CVideoProgramFactory* GetVideoProgramFactory();
