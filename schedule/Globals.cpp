// The scheduling's global objects, in dependency order.
#include "schedule/CCalendrier.h"
#include "schedule/CEvent.h"
#include "schedule/CGrille.h"
#include "schedule/VideoMngrLink.h"

std::atomic<CVideoMngrLink*> g_pVideoMngr{nullptr};
uint8_t g_bAutofadeActive = 0;
CGrille g_Grille;
CCalendrier g_Calendrier;
