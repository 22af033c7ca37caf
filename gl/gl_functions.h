#pragma once
// Run-time resolution of the GL entry points into the process-wide table gGl.

#include "gl/gl_api.h"

// Address of one GL function by name: the platform's context resolver first (an answer
// of 0, 1, 2, 3 or all-ones counts as not found), then the system GL library's export.
// Null when neither route finds it.
void* resolveGlFunction(const char* name);

enum class GlLoadStatus {
  NotLoaded,           // no load tried yet (or the routes were replaced)
  Complete,            // every slot holds an address
  MissingEntryPoints,  // the last load left one or more slots null
};

// Fills every slot of gGl and answers the new status. After a complete load nothing is
// resolved again; after an incomplete one the next call tries again. Safe to call from
// several threads: one load runs at a time, and a thread that sees Complete also sees the
// slots the load wrote.
GlLoadStatus loadGlFunctions();

GlLoadStatus glLoaderStatus();

// The GL context current on this thread (EGL or GLX on Linux, WGL on Windows), as an
// opaque key; null when none is known.
void* currentGlContext();

// The two routes resolveGlFunction takes, replaceable so tests can script the answers.
using GlProcLookup = void* (*)(const char* name);
struct GlResolverRoutes {
  GlProcLookup contextProcAddress;  // wglGetProcAddress / eglGetProcAddress / glXGetProcAddressARB
  GlProcLookup librarySymbol;       // export of the system GL library, loaded once
};
GlResolverRoutes platformGlResolverRoutes();

// For tests only: route resolution through `routes` (platform routes when null) and put
// the loader status back to NotLoaded.
void setGlResolverRoutesForTesting(const GlResolverRoutes* routes);
