#pragma once
#include "core/TextStyle.h"
#include "programme/CAudioProgram.h"
#include "programme/PlaylistSettings.h"

#include <cstdint>

struct DiaporamaSettings;

// The programmes' settings dialogs, which live in the user interface above
// this library. The interface implements this class and installs one
// instance at start-up; CAudioProgram::Configure reaches its dialog through
// it. Every method runs a modal dialog on the user-interface thread and
// answers the dialog's end code (1 = something changed). A method the
// interface does not override shows nothing and answers 0, and so does every
// Configure while nothing is installed.
struct FilmSettings;
struct CocktailVisuelSettings;

class CProgrammeDialogs
{
public:
    virtual ~CProgrammeDialogs() = default;

    // "Playlist audio", on the playlist's settings block, edited in place.
    virtual intptr_t RunPlaylist(HINSTANCE instance, HWND parent, PlaylistSettings* settings);
    // "PAD audio", on a 260-byte file field.
    virtual intptr_t RunLoopFile(HINSTANCE instance, HWND parent, char* file);
    // "Webradio", on a 260-byte station file field.
    virtual intptr_t RunWebradio(HINSTANCE instance, HWND parent, char* stationFile);
    // "Source externe", on the live settings record.
    virtual intptr_t RunLineInput(HINSTANCE instance, HWND parent);
    // "Image fixe", on a 260-byte image field, its preview on background.
    virtual intptr_t RunImageFixe(HINSTANCE instance, HWND parent, char* image, COLORREF background);
    // "Diaporama", on the slideshow's settings, with the previews' background.
    virtual intptr_t RunDiaporama(HINSTANCE instance, HWND parent, DiaporamaSettings* settings,
                                  COLORREF background);
    // "PAD vidéo", on the looped video's file and mute switch.
    virtual intptr_t RunFilm(HINSTANCE instance, HWND parent, FilmSettings* settings);
    // "Cocktail Visuel", on the cocktail's folder, durations and switches.
    virtual intptr_t RunCocktail(HINSTANCE instance, HWND parent, CocktailVisuelSettings* settings);
};

// Installs the dialogs (null removes them); the instance stays the caller's
// and must outlive every Configure. User-interface thread only.
void InstallProgrammeDialogs(CProgrammeDialogs* dialogs);
// What is installed, null when nothing is.
CProgrammeDialogs* ProgrammeDialogs();
