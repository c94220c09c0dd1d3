/*
 * Turns a visual programme type and a settings file into a programme object with its output set.
 * The free function does the work; a small factory object forwards to it, and installing that
 * object lets the video manager reach it without knowing the concrete classes.
 */
#include "programme/VideoProgramFactory.h"

#include "core/CAppcfg.h"
#include "programme/CDiaporamaProgram.h"
#include "programme/CCocktailVisuelProgram.h"
#include "programme/CFilmProgram.h"
#include "programme/CImageFixeProgram.h"

namespace {

class Factory final : public CVideoProgramFactory
{
public:
    std::unique_ptr<CVideoProgram> CreateVideoProgram(int type, const char* settingsFile,
                                                      CVideoOut* output) override
    {
        // The leading :: picks the free function; without it the method would call itself without
        // end.
        return ::CreateVideoProgram(type, settingsFile, output);
    }
};

Factory s_factory;

} // namespace

std::unique_ptr<CVideoProgram> CreateVideoProgram(int type, const char* settingsFile, CVideoOut* output)
{
    std::unique_ptr<CVideoProgram> programme;
    switch (type) {
    case kVideoProgramImageFixe:
        programme = std::make_unique<CImageFixeProgram>(settingsFile, g_Appcfg.FondCoul);
        break;
    case kVideoProgramDiaporama:
        programme = std::make_unique<CDiaporamaProgram>(settingsFile, g_Appcfg.FondCoul);
        break;
    case kVideoProgramFilm:
        programme = std::make_unique<CFilmProgram>(settingsFile, g_Appcfg.FondCoul);
        break;
    case kVideoProgramCocktail:
        programme = std::make_unique<CCocktailVisuelProgram>(settingsFile, g_Appcfg.FondCoul);
        break;
    default:
        // Leaves before SetOutput, which would otherwise be called through a null pointer.
        return nullptr;
    }
    programme->SetOutput(output);
    return programme;
}

void InstallVideoPrograms()
{
    InstallVideoProgramFactory(&s_factory);
}
