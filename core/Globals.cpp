// The process-wide objects of the core, in dependency order: the trace lock
// first, since every other object may trace.
#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "core/Trace.h"

CriticalSection g_TraceLock;
CAppcfg g_Appcfg;
CHistorique g_Historique;
