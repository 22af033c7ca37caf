/* Preloaded into pellux-preview by the window tests of the sanitizer build only. The window
 * system's GL stack (GLFW's libGL, GLVND's vendor library, the Mesa driver) is unloaded at
 * exit, and the leak checker then reports what those libraries still held as leaks of an
 * unknown module. Kept loaded, their blocks stay reachable and named, and any leak of ours
 * is still reported. */
__attribute__((visibility("default"))) int dlclose(void* handle) {
  (void)handle;
  return 0;
}
