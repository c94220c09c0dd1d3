// The process-wide objects of the core, in dependency order: the application
// folder (plain data) and the trace lock first, since every other object may
// trace.
#include "core/AppFolder.h"
#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "core/Trace.h"

char g_szAppDir[kMaxPath] = {};
CriticalSection g_TraceLock;
CAppcfg g_Appcfg;
CHistorique g_Historique;
