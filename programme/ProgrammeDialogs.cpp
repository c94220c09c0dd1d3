/*
 * Keeps the one installed dialogs object and gives each dialog method a default body that shows
 * nothing and answers 0, so an implementation overrides just the dialogs it has.
 */
#include "programme/ProgrammeDialogs.h"

namespace {
CProgrammeDialogs* s_pDialogs = nullptr; // user-interface thread only
}

intptr_t CProgrammeDialogs::RunPlaylist(HINSTANCE, HWND, PlaylistSettings*)
{
    return 0;
}

intptr_t CProgrammeDialogs::RunLoopFile(HINSTANCE, HWND, char*)
{
    return 0;
}

intptr_t CProgrammeDialogs::RunWebradio(HINSTANCE, HWND, char*)
{
    return 0;
}

intptr_t CProgrammeDialogs::RunLineInput(HINSTANCE, HWND)
{
    return 0;
}

intptr_t CProgrammeDialogs::RunImageFixe(HINSTANCE, HWND, char*, COLORREF)
{
    return 0;
}

intptr_t CProgrammeDialogs::RunDiaporama(HINSTANCE, HWND, DiaporamaSettings*, COLORREF)
{
    return 0;
}

intptr_t CProgrammeDialogs::RunFilm(HINSTANCE, HWND, FilmSettings*)
{
    return 0;
}

intptr_t CProgrammeDialogs::RunCocktail(HINSTANCE, HWND, CocktailVisuelSettings*)
{
    return 0;
}

void InstallProgrammeDialogs(CProgrammeDialogs* dialogs)
{
    // The previous instance is neither told nor deleted, and no lock guards the pointer.
    s_pDialogs = dialogs;
}

CProgrammeDialogs* ProgrammeDialogs()
{
    return s_pDialogs;
}
