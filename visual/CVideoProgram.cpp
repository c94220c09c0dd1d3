/*
 * Keeps an atomic count of live programme objects and an atomic pointer to the installed factory,
 * which is not owned here and is null until installed.
 */
#include "visual/CVideoProgram.h"

std::atomic<int> CVideoProgram::s_nLive{0};

namespace {
std::atomic<CVideoProgramFactory*> s_pFactory{nullptr};
}

CVideoProgram::CVideoProgram()
{
    ++s_nLive;
}

CVideoProgram::~CVideoProgram()
{
    --s_nLive;
}

int CVideoProgram::GetLiveCount()
{
    return s_nLive.load();
}

void InstallVideoProgramFactory(CVideoProgramFactory* factory)
{
    s_pFactory.store(factory);
}

CVideoProgramFactory* GetVideoProgramFactory()
{
    return s_pFactory.load();
}
