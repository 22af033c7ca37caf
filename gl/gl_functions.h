#pragma once
// Run-time resolution of the GL entry points into the process-wide table gGl.

#include "gl/gl_api.h"

// Address of one GL function by name: the platform's context resolver first (an answer
// of 0, 1, 2, 3 or all-ones counts as not found), then the system GL library's export.
// Null when neither route finds it.
void* resolveGlFunction(const char* name);

// Fills every slot of gGl. 0 when every slot is non-null (now, or from an earlier
// successful load, in which case nothing is resolved again); 1 when one or more are null.
int loadGlFunctions();

// Loader status: -1 before the first load, 0 after a complete load, 1 after a load that
// missed at least one name.
int glLoaderStatus();

// The two routes resolveGlFunction takes, replaceable so tests can script the answers.
using GlProcLookup = void* (*)(const char* name);
struct GlResolverRoutes {
  GlProcLookup contextProcAddress;  // wglGetProcAddress / eglGetProcAddress / glXGetProcAddressARB
  GlProcLookup librarySymbol;       // export of the system GL library, loaded once
};
GlResolverRoutes platformGlResolverRoutes();

// For tests only: route resolution through `routes` (platform routes when null) and put
// the loader status back to -1.
void setGlResolverRoutesForTesting(const GlResolverRoutes* routes);
